#!/usr/bin/env bash
# Builds Tarvex with AddressSanitizer + UndefinedBehaviorSanitizer and runs every test, then
# builds the thread hand-over tests with ThreadSanitizer and runs them; the window and sound-card
# tests that depend on real time run in an optimised build too.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=$(nproc)
# Section headers carry the time since the start, to keep an eye on the whole run's length.
phase() { echo "== $1 (at $((SECONDS / 60))m$((SECONDS % 60))s) =="; }
# The JACK library's metadata store (Berkeley DB) keeps allocations for the life of the process.
export LSAN_OPTIONS="suppressions=$PWD/tests/support/lsan.supp:${LSAN_OPTIONS:-}"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
export TSAN_OPTIONS="suppressions=$PWD/tests/support/tsan.supp:halt_on_error=1:second_deadlock_stack=1:${TSAN_OPTIONS:-}"
# The random-edit soak runs 60 s in both sanitizer runs, beside the other tests, on the seed
# TARVEX_SOAK_CI_SEED (20 unless set; "random" draws a new one each run; the seed is printed with
# the run's figures).
export TARVEX_SOAK_SECONDS="${TARVEX_SOAK_CI_SECONDS:-60}"
export TARVEX_SOAK_SEED="${TARVEX_SOAK_CI_SEED:-20}"
soak_figures() { grep -h "random-edit soak" "$1/Testing/Temporary/LastTest.log" 2>/dev/null || true; }

# The sanitizer builds are compiled for a short build as much as for speed: the program's code at
# -O1 (about a quarter less compile time than -O2, and the optimisation the sanitizers are made
# for), the test programs' own code at -Og (optimising test bodies under UBSan's checks took half
# of their compile time and gains the tests nothing).
# Sources are compiled in unity batches of up to 16 files of one target: a test program's files
# share the headers of GoogleTest, Qt and the program and the inline code they make, which each
# file compiled alone would compile again.
san_flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DTARVEX_TEST_OPTIMIZATION=-Og
           -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=16)
phase "AddressSanitizer + UndefinedBehaviorSanitizer: build"
cmake -S . -B build/asan -G Ninja "${san_flags[@]}" -DTARVEX_SANITIZE=address >/dev/null
cmake --build build/asan -j "$jobs"

# The GUI is built too, for the thread tests of the main window and the editor windows.
phase "ThreadSanitizer: build"
cmake -S . -B build/tsan -G Ninja "${san_flags[@]}" -DTARVEX_SANITIZE=thread \
      -DTARVEX_THREAD_TESTS_ONLY=ON -DTARVEX_BUILD_GUI=ON >/dev/null
cmake --build build/tsan -j "$jobs"

# ThreadSanitizer needs the classic address-space layout on kernels with high mmap entropy.
norandom=""
if setarch "$(uname -m)" -R true 2>/dev/null; then norandom="setarch $(uname -m) -R"; fi

phase "ThreadSanitizer: thread hand-over tests"
# Under ThreadSanitizer the JACK library's asynchronous cancellation of its client thread can
# leave jack_client_close waiting for ever on a busy machine (the library's own lock, seen only in
# this build), and a test's own JACK server can be slow to come up: such a test is stopped after
# two minutes or fails, and is run again, at most twice. A rerun never hides a race: every report
# goes to a file, and any report at all fails the run.
reports="$PWD/build/tsan/reports"
rm -rf "$reports" && mkdir -p "$reports"
# The reports are printed whether or not a test failed: a failed test may have ended on one.
tsan_status=0
(cd build/tsan && TSAN_OPTIONS="log_path=$reports/tsan:$TSAN_OPTIONS" \
   $norandom ctest -L thread -j "$jobs" --output-on-failure --timeout 120 --repeat until-pass:3) || tsan_status=$?
# Every rerun is printed, with what the failed runs ended on.
scripts/ctest-retries build/tsan "ThreadSanitizer run"
soak_figures build/tsan
if compgen -G "$reports/tsan*" >/dev/null; then
  cat "$reports"/tsan*
  echo "ThreadSanitizer reported the above"
  exit 1
fi
[ "$tsan_status" -eq 0 ] || { echo "a thread hand-over test failed"; exit "$tsan_status"; }

# Fuzz targets of the file parsers: a bounded run each, from a seed corpus where one exists.
# The whole chart-file reader, the parser of the program's main file format, runs longest.
fuzz_seconds=${TARVEX_FUZZ_SECONDS:-20}
fuzz_seconds_for() {
  case "$1" in
    fuzz_chart_file) echo "${TARVEX_FUZZ_CHART_SECONDS:-$((fuzz_seconds > 60 ? fuzz_seconds : 60))}" ;;
    *) echo "$fuzz_seconds" ;;
  esac
}
phase "fuzz targets: build"
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
      -DTARVEX_SANITIZE=address -DTARVEX_BUILD_FUZZ=ON -DTARVEX_BUILD_TESTS=OFF \
      -DTARVEX_BUILD_GUI=OFF -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=16 >/dev/null
cmake --build build/fuzz -j "$jobs" --target fuzzers
# The targets run side by side, each for its own bounded time: the phase lasts as long as the
# longest one, not their sum.
phase "fuzzing every parser side by side"
fuzz_pids=() fuzz_names=()
for f in build/fuzz/fuzz/fuzz_*; do
  [ -x "$f" ] || continue
  name=$(basename "$f")
  corpus="build/fuzz/corpus/$name"
  mkdir -p "$corpus"
  seeds="fuzz/seeds/${name#fuzz_}"
  seconds=$(fuzz_seconds_for "$name")
  echo "fuzzing $name for ${seconds}s"
  "$f" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=0 "$corpus" \
       $( [ -d "$seeds" ] && echo "$seeds" ) >"build/fuzz/$name.log" 2>&1 &
  fuzz_pids+=($!) fuzz_names+=("$name")
done
fuzz_status=0
for i in "${!fuzz_pids[@]}"; do
  if ! wait "${fuzz_pids[$i]}"; then
    echo "fuzz target ${fuzz_names[$i]} failed:"; tail -n 60 "build/fuzz/${fuzz_names[$i]}.log"; fuzz_status=1
  else
    echo "${fuzz_names[$i]}: $(tail -n 1 "build/fuzz/${fuzz_names[$i]}.log")"
  fi
done
[ "$fuzz_status" -eq 0 ] || exit 1

# The window and sound-card tests whose outcome depends on real time, in an optimised build as a
# person runs the program: at that speed devices, threads and windows meet in orders the
# sanitizers' slowdown never shows. Only their test programs are built, in unity batches and
# without debug information, to keep the phase within minutes on two cores. They are compiled
# while the server-death tests run: those wait on servers in real time more than they compute, and
# the build, at the lowest priority, takes only the processor time they leave.
optimised_targets=(test_mainwindow test_componentwindows_cardwindow_jack test_devices_alsa test_devices_cards
                   test_devices_cards_chart test_devices_asio test_devices_asio_ramp test_devices_retry_on_host
                   test_devices_cards_asio test_devices_group_timing_asio test_devices_card_rate_asio test_devices_midiin)
phase "optimised build: the window and sound-card tests, compiled beside the next phase"
cmake -S . -B build/opt -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g0 -DNDEBUG" \
      -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=16 >/dev/null
nice -n 19 cmake --build build/opt -j "$jobs" --target "${optimised_targets[@]}" >build/opt-build.log 2>&1 &
opt_build=$!

server_death='KilledServer|DeadServer|ServerDeath|CardsWithoutTheirServer'
server_death_repeats=${TARVEX_SERVER_DEATH_REPEATS:-5}
phase "AddressSanitizer: the JACK server-death tests, each $server_death_repeats times in a row"
# A server that dies under a running chart must never take the program down, whichever way the
# user goes back: each of these tests runs again and again, and a single failure fails the run
# (no rerun hides it). Each test kills a server of its own and waits for it in real time rather
# than computing: three run side by side whatever the cores (the JACK registry's eight places
# bound it, a killed server keeping its place until its test gives it back).
# Each test program keeps a JACK metadata store of its own (tests/support/JackPrivateStore.cpp),
# which needs a mount namespace; without one they share the user's, as they did before.
unshare -m true 2>/dev/null || echo "note: no mount namespaces here: the tests share one JACK metadata store"
# Five runs each keep the phase within minutes on a two-core machine (TARVEX_SERVER_DEATH_REPEATS
# sets more, for a search on a bigger one).
(cd build/asan && ctest -R "$server_death" -j 3 \
   --output-on-failure --timeout 300 --repeat "until-fail:$server_death_repeats") || death_status=$?
scripts/ctest-retries build/asan "Server-death run"
[ "${death_status:-0}" -eq 0 ] || { echo "a server-death test failed"; kill "$opt_build" 2>/dev/null; exit "$death_status"; }

phase "optimised build: the window and sound-card tests, build finished"
if ! wait "$opt_build"; then cat build/opt-build.log; echo "the optimised build failed"; exit 1; fi
tail -n 2 build/opt-build.log
phase "optimised build: the window and sound-card tests, run"
# Only the programs built above have tests here; the pictures under Xvfb and the whole-program
# tests are the sanitizer run's, but for the tutorial's windows under a window manager.
# At most four at once: at full speed these tests share one JACK server's periods more densely
# than the sanitizer run does, and eight clients missing one period together stop its dummy driver.
opt_status=0
opt_jobs=$((jobs > 4 ? 4 : jobs))
(cd build/opt && ctest -L '^(componentwindows|mainwindow|devices)' -E 'xvfb|run_script|installed_workbench|recovery_' \
   -j "$opt_jobs" --output-on-failure --timeout 300 --repeat until-pass:2) || opt_status=$?
# Each ctest run writes its own log: the reruns are read before the next run replaces it.
scripts/ctest-retries build/opt "Optimised run"
(cd build/opt && ctest -R '^mainwindow_framed_windows_xvfb_screenshots$' --output-on-failure --timeout 300 --repeat until-pass:2) || opt_status=$?
scripts/ctest-retries build/opt "Optimised run, the tutorial's windows"
[ "$opt_status" -eq 0 ] || { echo "a test failed in the optimised build"; exit "$opt_status"; }

phase "AddressSanitizer + UndefinedBehaviorSanitizer: every test"
# The sound-card tests are paced in real time by the JACK server: on a loaded machine a test that
# loses its timing is run once more before it counts as failed; every rerun is printed.
asan_status=0
# The server-death tests have had their runs above.
(cd build/asan && ctest -E "$server_death" -j "$jobs" --output-on-failure --timeout 300 --repeat until-pass:2) || asan_status=$?
scripts/ctest-retries build/asan "AddressSanitizer run"
soak_figures build/asan
[ "$asan_status" -eq 0 ] || { echo "a test failed"; exit "$asan_status"; }
phase "done"

