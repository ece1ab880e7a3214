#!/usr/bin/env python3
"""Writes the hook census the wiring test reads: for every struct ...Hooks under src/, one
function that reports each std::function member and whether it is set, and the list of all
such structs. A member or struct added later is counted without anyone editing the test.
    hook_census.py <src folder> <output file>"""
import os, re, sys

src, out = sys.argv[1], sys.argv[2]
structs = []  # (struct, header relative to src, [members])


def members(body):
    # The members whose own type is a std::function (a container of them is no hook).
    body = re.sub(r'//[^\n]*', '', body)
    names = []
    for statement in body.split(';'):
        s = statement.strip()
        if not s.startswith('std::function<'):
            continue
        depth, i = 0, len('std::function')
        while i < len(s):
            depth += {'<': 1, '>': -1}.get(s[i], 0)
            i += 1
            if depth == 0:
                break
        # One declaration may name several members ("std::function<...> A, B").
        for declarator in s[i:].split(','):
            m = re.match(r'\s*(\w+)\s*(=.*|\{.*\})?$', declarator, re.S)
            if m:
                names.append(m.group(1))
    return names

for dp, _, fs in sorted(os.walk(src)):
    for f in sorted(fs):
        if not f.endswith('.h'):
            continue
        p = os.path.join(dp, f)
        t = open(p, encoding='utf-8', errors='replace').read()
        for m in re.finditer(r'struct\s+(\w*Hooks)\s*\{(.*?)\n\};', t, re.S):
            names = members(m.group(2))
            if names:
                structs.append((m.group(1), os.path.relpath(p, src).replace(os.sep, '/'), names))
lines = ['// Made by cmake/hook_census.py from the headers of src/; do not edit.', '#pragma once', '', '#include <any>']
for header in sorted({h for _, h, _ in structs}):
    lines.append(f'#include "{header}"')
lines.append('')
for s, h, names in structs:
    lines.append(f'inline void HookCensusOf(const {s} &h, THookCensus &c, const char *where)')
    lines.append('{')
    for n in names:
        lines.append(f'    c.Member("{s}", "{n}", static_cast<bool>(h.{n}), where);')
    lines.append('}')
lines.append('inline bool HookCensusOfAny(const std::any &a, THookCensus &c, const char *where)')
lines.append('{')
for s, h, _ in structs:
    lines.append(f'    if (const auto *p = std::any_cast<{s}>(&a)) return HookCensusOf(*p, c, where), true;')
lines.append('    return false;')
lines.append('}')
lines.append('inline const char *const kHookMembers[] = {')
for s, h, names in structs:
    for n in names:
        lines.append(f'    "{s}::{n}",')
lines.append('};')
lines.append('inline const char *const kHookStructs[] = {')
for s, h, _ in structs:
    lines.append(f'    "{s}",')
lines.append('};')
text = '\n'.join(lines) + '\n'
os.makedirs(os.path.dirname(out), exist_ok=True)
with open(out, 'w') as f:
    f.write(text)
