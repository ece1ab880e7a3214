#!/bin/sh
# A stand-in for the terminal polling program, run in the exchange folder. Arguments as the
# station gives them: -T <address> 22000 <unit> <command> x UX8400. It answers GU and DU
# from the user IDs listed in fake-tasvoll.users (one six-digit ID a line), writing
# uxcom.dat before it creates uxcom.flg. fake-tasvoll.mode: "noflag" never creates the
# flag, "noflag-du" creates none for DU. Every call is appended to fake-tasvoll.calls.
# DL answers the transaction lines of fake-tasvoll.records after fake-tasvoll.delay seconds
# (none when the file is missing); AC only logs its call.
cmd="$5"
mode=$(cat fake-tasvoll.mode 2>/dev/null)
echo "$*" >> fake-tasvoll.calls
case "$cmd" in
GU)
    n=$(grep -c . fake-tasvoll.users 2>/dev/null)
    printf '%06d OK\r\n' "${n:-0}" > uxcom.dat
    [ "$mode" = noflag ] || : > uxcom.flg
    ;;
RP|AC)
    ;;
DL)
    delay=$(cat fake-tasvoll.delay 2>/dev/null)
    [ -n "$delay" ] && sleep "$delay"
    { printf '%sDL\r\n' "$4"; cat fake-tasvoll.records 2>/dev/null; } > uxcom.dat
    [ "$mode" = noflag ] || : > uxcom.flg
    ;;
DU)
    pos=$(cat fake-tasvoll.pos 2>/dev/null)
    pos=$(( ${pos:-0} + 1 ))
    echo "$pos" > fake-tasvoll.pos
    id=$(sed -n "${pos}p" fake-tasvoll.users 2>/dev/null)
    if [ -n "$id" ]; then
        printf '%06d%s TEMPLATE-%s\r\n' "$pos" "$id" "$id" > uxcom.dat
    else
        printf '000000000000\r\n' > uxcom.dat
    fi
    [ "$mode" = noflag ] || [ "$mode" = noflag-du ] || : > uxcom.flg
    ;;
esac
