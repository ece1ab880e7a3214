# Registers a GoogleTest program with CTest as chunks of a few tests of one suite each.
# Every test still runs and is reported by name in the chunk's output; what changes is the
# number of processes: a sanitizer build spends most of a short test's time starting up.
# Runs in CTest (the test program is listed when it is newer than the list), like the
# PRE_TEST mode of gtest_discover_tests.

# Suites whose tests run for minutes each, or for many seconds each in a suite long enough that
# even a chunk of eight set the end of a two-core run (the kills between a batch and its
# acknowledgement, the late answers): every test is a chunk of its own, so that they run side
# by side instead of one after another in one process.
set(STATION_ALONE_SUITES ServerSoak Roles/MenuPollingWalk ScanRound DoorCommandInput
  Steps/KillBetweenBatchAndAck Ways/LateAnswers Cases/ClientCardSendsOnSimulator ClientDuringServerUpload)

# Tests per chunk of the suites below, whose tests run for many seconds each: a longer chunk
# of theirs would set the end of the run.
set(STATION_LONG_CHUNK 8)

# The suites whose chunks run longest, with a chunk's seconds, for a chunk that
# tests/chunk-times.txt does not list yet. CTest starts the costliest chunks first (a fresh
# build has no times of its own): a long chunk started late would run on alone after the
# others and set the end of the run.
set(STATION_SUITE_COSTS
  ServerSoak=100 Roles/MenuPollingWalk=80 ScanRound=60 Families/FpTermKill=93 Kinds/WebSiteWalk=72 WebBrowser=63 Kinds/SlotCallers=43
  AckSafety=42 IOModuleKill=40 BothKinds/MiniServerKill=36 Kinds/MainWindowWalk=34 NetSoak=33
  Kinds/PictureBlobsTest=31 WebHostile=28 MiniServerRun=27 SqlBackupServer=30
  StartedStation=23 Kinds/QueueOnSimulator=22 Kinds/StationRun=22
  FullConverter=54 ConverterLines=36 CommStations=21 ClientDuringServerUpload=150 ClientCardList=150 Kinds/AttendanceMirrorTest=19 Kinds/AckSafetyOnBothKinds=19
  Kinds/TransExportKind=16 BuiltInSkinLookTest=16 SkinStore=16 DoorCommandInput=30 DayTablesThroughWindows=45
  Ways/LateAnswers=30 Steps/KillBetweenBatchAndAck=30
  Cases/RevokeImportOnSimulator=25 FullServerScan=75 MiniServer/MiniServerRetry=68 StationLink/ClientLinkRetry=66
  LongWorkLocal=55 Kinds/LongListings=30 Local/TransExportLocal=51 Cases/RevokeWindowOnSimulator=20
  Engine/BadConverterScan=43 Cases/FloorRevokeWindowOnSimulator=20 Kinds/RevokeRetryOnSimulator=32
  Kinds/AccessReportLocal=16 EditionWalk=50 StopDuringImport=50 PollModes/StopDuringImportModes=50 Ways/AnswerDuringACommand=46 NotifyTest=21
  Cases/CardQueueRestart=40 Kinds/HolderWindowOnSimulator=30 BandReportFiles=31 BandReportPager=30 Kinds/ClockSteps=27 Kinds/LevelWindowOnSimulator=22
  QueuedWebCommand=22 EditionsAndPollModes/StopWorkInHand=40 Moments/NetworkControllerKills=17 Moments/NetworkReplyAmidPolls=31 LoginGuessingRun=20
  Models/FourLostAcknowledgements=20 Sites/ConverterLinkKinds=10 ConverterLinks=8 Cases/TrafficCountsWindow=15
  LanLoginServing=35 Cases/ClientCardSendsOnSimulator=40 Ways/CardDirectOnSimulator=20 Ways/CardDirectWhilePolling=35 BothKinds/WebAttendanceScale=30)

# Appends one chunk to the variable <out>: a CTest test named after <names> (joined by "+")
# running <tests> of <program>. A chunk measured in tests/chunk-times.txt starts by its own
# seconds, longest first; one that spends most of its time waiting (a clock, a device's
# reply, another process) takes one of the run's slots, every other chunk two: the run
# offers twice as many slots as cores, so waiting chunks fill what the busy ones leave idle
# while no more busy chunks run at once than before.
function(station_chunk_line out names tests program timeout cost)
  list(JOIN names "+" name)
  list(JOIN tests ":" filter)
  string(MAKE_C_IDENTIFIER "${name}" key)
  set(processors 2)
  if(DEFINED "chunk_wall_${key}")
    set(cost " COST ${chunk_wall_${key}}")
    if(chunk_wall_${key} GREATER 3 AND chunk_busy_${key} LESS 45)
      set(processors 1)
    endif()
  endif()
  string(CONCAT line
    "add_test([=[${name}]=] \"${program}\" [=[--gtest_filter=${filter}]=])\n"
    "set_tests_properties([=[${name}]=] PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen TIMEOUT ${timeout}${cost}"
    " PROCESSORS ${processors})\n")
  set(${out} "${${out}}${line}" PARENT_SCOPE)
endfunction()

# Reads tests/chunk-times.txt ("<seconds> <CPU seconds> <chunk>" per line, tenths of a second,
# measured by tools/chunk-times.py as a two-core CI machine runs them) into chunk_wall_<chunk> (whole seconds) and
# chunk_busy_<chunk> (CPU per cent of the wall time). A chunk not listed (new or renamed)
# starts by the suite table's cost.
function(station_read_chunk_times)
  set(file "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../tests/chunk-times.txt")
  if(NOT EXISTS "${file}")
    return()
  endif()
  file(STRINGS "${file}" lines REGEX "^[0-9]")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([0-9]+)\\.([0-9]) +([0-9]+)\\.([0-9]) +(.+)$")
      string(MAKE_C_IDENTIFIER "${CMAKE_MATCH_5}" key)
      math(EXPR busy "(${CMAKE_MATCH_3}${CMAKE_MATCH_4} * 100) / (${CMAKE_MATCH_1}${CMAKE_MATCH_2} + 1)")
      set("chunk_wall_${key}" "${CMAKE_MATCH_1}" PARENT_SCOPE)
      set("chunk_busy_${key}" "${busy}" PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

# station_write_chunks(<program> <output .cmake> <prefix> <tests per chunk> <timeout>)
function(station_write_chunks program output prefix size timeout)
  foreach(entry IN LISTS STATION_SUITE_COSTS)
    string(REGEX MATCH "^(.+)=([0-9]+)$" matched "${entry}")
    string(MAKE_C_IDENTIFIER "${CMAKE_MATCH_1}" cost_key)
    set("cost_${cost_key}" "${CMAKE_MATCH_2}")
  endforeach()
  station_read_chunk_times()
  set(ENV{QT_QPA_PLATFORM} offscreen)
  execute_process(COMMAND "${program}" --gtest_list_tests
                  OUTPUT_VARIABLE listing RESULT_VARIABLE status ERROR_VARIABLE errors
                  TIMEOUT 120)
  if(NOT status EQUAL 0)
    file(WRITE "${output}" "add_test([=[${prefix}_LIST_FAILED]=] \"${program}\" --gtest_list_tests)\n")
    message(WARNING "${program} --gtest_list_tests failed (${status}): ${errors}")
    return()
  endif()

  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites "")
  set(suite "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "#.*" "" line "${line}")
    if(line MATCHES "^  +([^ ]+)")
      set(test "${CMAKE_MATCH_1}")
      if(suite STREQUAL "" OR test MATCHES "^DISABLED_" OR suite MATCHES "(^|/)DISABLED_")
        continue()
      endif()
      list(APPEND "tests_${suite_key}" "${suite}${test}")
    elseif(line MATCHES "^([^ ]+\\.)")
      set(suite "${CMAKE_MATCH_1}")
      string(MAKE_C_IDENTIFIER "${suite}" suite_key)
      list(APPEND suites "${suite}")
      set("names_${suite_key}" "${suite}")
    endif()
  endforeach()

  # Suites in name order: the program lists them in the order its units were linked, which
  # changes with the unity batch size, and the chunks' names (and their times in
  # tests/chunk-times.txt) should not.
  list(REMOVE_DUPLICATES suites)
  list(SORT suites)

  # A suite of fewer than <size> tests, or the last few tests of a longer one, shares a chunk
  # with its neighbours, up to <size> tests in all: a sanitizer-built test program takes about
  # half a CPU-second to start, as long as many a short suite's tests together. A long-running
  # suite keeps chunks of its own. A shared chunk is named after all its parts, joined by "+".
  set(script "")
  set(group_names "")
  set(group_tests "")
  set(group_count 0)
  foreach(suite IN LISTS suites)
    string(MAKE_C_IDENTIFIER "${suite}" suite_key)
    set(tests ${tests_${suite_key}})
    list(LENGTH tests count)
    if(count EQUAL 0)
      continue()
    endif()
    string(REGEX REPLACE "\\.$" "" suite_name "${suite}")
    set(suite_size ${size})
    string(MAKE_C_IDENTIFIER "${suite_name}" cost_key)
    set(cost "")
    if(DEFINED "cost_${cost_key}")
      set(cost " COST ${cost_${cost_key}}")
      set(suite_size ${STATION_LONG_CHUNK})
    endif()
    list(FIND STATION_ALONE_SUITES "${suite_name}" alone)
    if(NOT alone EQUAL -1)
      set(suite_size 1)
    endif()
    set(chunk 0)
    set(index 0)
    while(index LESS count)
      list(SUBLIST tests ${index} ${suite_size} part)
      list(LENGTH part part_count)
      math(EXPR index "${index} + ${suite_size}")
      math(EXPR chunk "${chunk} + 1")
      set(name "${suite_name}")
      if(count GREATER suite_size)
        string(APPEND name "#${chunk}")
      endif()
      if(cost STREQUAL "" AND part_count LESS size)
        math(EXPR total "${group_count} + ${part_count}")
        if(total GREATER size)
          station_chunk_line(script "${group_names}" "${group_tests}" "${program}" "${timeout}" "")
          set(group_names "")
          set(group_tests "")
          set(total ${part_count})
        endif()
        list(APPEND group_names "${name}")
        list(APPEND group_tests ${part})
        set(group_count ${total})
      else()
        station_chunk_line(script "${name}" "${part}" "${program}" "${timeout}" "${cost}")
      endif()
    endwhile()
  endforeach()
  if(group_count GREATER 0)
    station_chunk_line(script "${group_names}" "${group_tests}" "${program}" "${timeout}" "")
  endif()
  file(WRITE "${output}" "${script}")
endfunction()
