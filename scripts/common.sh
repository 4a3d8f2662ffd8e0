# Shared by the scripts: where things are, and how to configure a build.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# VYBRM_JOBS in the environment caps the parallel build and test jobs (default: every core).
jobs="${VYBRM_JOBS:-$(nproc 2>/dev/null || echo 2)}"

# ccache keyed relative to the source root, so a fresh clone in another folder reuses the cache.
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1

configure() {
	local build_dir="$1"
	shift
	# Ninja, unless the folder was set up with another generator: it compiles a test program's sources
	# while the library is still compiling, where make waits for the library first.
	local generator=()
	if command -v ninja >/dev/null && { [ ! -f "$build_dir/CMakeCache.txt" ] ||
		grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$build_dir/CMakeCache.txt"; }; then
		generator=(-G Ninja)
	fi
	cmake -S "$root" -B "$build_dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
		-DCMAKE_CXX_FLAGS_RELEASE="-O2" -DCMAKE_C_FLAGS_RELEASE="-O2" "$@" >/dev/null
}

# The release build that scripts/test runs: the library (and the benchmarks) as they ship, the tests' own
# sources at -O1, which takes a third less time to compile and next to nothing longer to run, but for the
# processors' tests, whose long exercisers run on cores that those sources build.
configure_release() {
	configure "$@" -DVYBRM_TEST_COMPILE_OPTIONS=-O1 -DVYBRM_TEST_COMPILE_OPTIONS_EXCEPT=processors
}

# The instrumented build that the sanitizer run and the fuzz targets share, so that the library is compiled
# once for both: clang, AddressSanitizer and UndefinedBehaviorSanitizer, the library's layers also
# instrumented for libFuzzer's coverage (the fuzz targets are part of the build), line tables for the
# reports' stack traces. The tests' own sources are compiled unoptimised, which takes half the time or less,
# but for those of the folders whose tests run emulated programs for many seconds on processors and machines
# that those sources build (the Atari ST's, Macintosh's and PC's, the processors' exercisers): there it would
# cost more in running than it saves.
configure_instrumented() {
	local build_dir="$1"
	shift
	# ccache hashes the coverage ignore list, which the compiler reads but the command line only names.
	export CCACHE_EXTRAFILES="$root/tests/fuzz/coverage-ignore.txt"
	# The compilers are named on the command line, not in CC and CXX, which a folder configured before with
	# gcc would ignore: given there, they make cmake start that folder afresh.
	configure "$build_dir" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" -DVYBRM_SANITIZE=address,undefined \
		-DVYBRM_FUZZ=ON -DVYBRM_BENCH=OFF \
		-DVYBRM_TEST_COMPILE_OPTIONS=-O0 "-DVYBRM_TEST_COMPILE_OPTIONS_EXCEPT=machines/atarist;machines/macintosh;machines/pccompatible;processors;instruction_sets" "$@"
}
