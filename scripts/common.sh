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
	cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release \
		-DCMAKE_CXX_FLAGS_RELEASE="-O2" -DCMAKE_C_FLAGS_RELEASE="-O2" "$@" >/dev/null
}
