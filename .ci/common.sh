# Shared by setup.sh, test.sh and .ci/run (sourced, from the project root).

# ccache for every C++ compile: the cache lives outside the build folders
# (CCACHE_DIR when set, else ~/.cache/ccache), so it survives a clean clone
# and serves every clone of the project alike (paths are made relative to
# the project root).
ccache_launcher=""
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_DIR="${CCACHE_DIR:-${HOME:-/root}/.cache/ccache}"
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(pwd)}"
  # Builds with debug information (the sanitizer, ThreadSanitizer and fuzz
  # builds) would otherwise hash the clone's own folder and miss in every
  # new clone; their line tables then name the folder of the first build.
  export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
  ccache_launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
fi

# Test-only peers from npm (the object-storage server), when a list exists.
install_test_peers() {
  if [ -f tests/package.json ]; then
    (cd tests && npm install --no-audit --no-fund --silent)
  fi
}

# The release build of build/: setup.sh builds the tool and the demo panel
# in it, test.sh the suite beside them, with the very same settings, so
# nothing setup.sh compiled is compiled again.
configure_release() {
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DVANTOREL_TOOLS=ON -DVANTOREL_WERROR=ON \
    $ccache_launcher >/dev/null
}

# The instrumented build of build-sanitize: AddressSanitizer and
# UndefinedBehaviorSanitizer for the suite, and, with clang, coverage for the
# fuzz targets of fuzz/ in the same tree, so one build serves both. -O1 with
# line tables keeps the reports readable and the suite quick; NDEBUG stays
# off, so assertions inside the libraries hold. Without clang the suite is
# built with g++ and there is nothing to fuzz with.
configure_instrumented() {
  if command -v clang++ >/dev/null 2>&1; then
    cmake -S . -B build-sanitize -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" -DBUILD_TESTING=ON -DVANTOREL_SANITIZE=ON \
      -DVANTOREL_FUZZ=ON -DVANTOREL_WERROR=ON $ccache_launcher >/dev/null
  else
    cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON -DVANTOREL_SANITIZE=ON \
      -DVANTOREL_WERROR=ON $ccache_launcher >/dev/null
  fi
}

# Timed stages. `stage NAME COMMAND...` runs COMMAND and appends
# "NAME SECONDS STATUS" to $VANTOREL_STAGES (a file the caller names);
# `stage_table` prints them as a table with the total.
stage() {
  stage_name=$1
  shift
  echo "==> stage $stage_name: $*"
  stage_began=$(date +%s)
  stage_status=0
  "$@" || stage_status=$?
  echo "$stage_name $(($(date +%s) - stage_began)) $stage_status" >>"$VANTOREL_STAGES"
  return $stage_status
}

stage_table() {
  [ -s "$VANTOREL_STAGES" ] || return 0
  echo
  awk '
    function span(s) { return sprintf("%3d min %02d s", int(s / 60), s % 60) }
    { total += $2; printf "%-12s %s  %s\n", $1, span($2), $3 == 0 ? "ok" : "FAILED (exit " $3 ")" }
    $3 != 0 && !failed { failed = $1 " (exit " $3 ")" }
    END {
      printf "%-12s %s\n", "total", span(total)
      if (failed) printf "\nfailed: stage %s\n", failed
    }
  ' "$VANTOREL_STAGES"
}
