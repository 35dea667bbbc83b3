# Shared by the scripts in this folder: package checks,
# the build, and a private Xvfb when there is no display.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Packages everything here needs, beyond a C++ compiler and CMake.
build_packages=(cmake g++ make pkg-config libsfml-dev libgl1-mesa-dev libgl1-mesa-dri libegl-dev libegl-mesa0 libfreetype-dev libx11-dev libxtst-dev libassimp-dev libopenal-dev libbullet-dev)
display_packages=(xvfb)
docs_packages=(doxygen)
# Google Benchmark for bench/, and Irrlicht 1.8 and OGRE 1.12 for the peer
# programs there.
bench_packages=(libbenchmark-dev)
peer_packages=(libirrlicht-dev libogre-1.12-dev)

# Installs the packages that are missing. Without root it prints the one
# command that would install them and exits.
ensure_packages() {
    local missing=() pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages. As root, run:" >&2
        echo "apt-get install -y ${missing[*]}"
        exit 1
    fi
    echo "Installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# cmake_build DIR [cmake options...] [--target NAME...]: configures and builds
# everything, or only the named targets.
cmake_build() {
    local dir=$1 options=() targets=()
    shift
    while [ $# -gt 0 ]; do
        if [ "$1" = --target ]; then
            targets+=("$2")
            shift 2
        else
            options+=("$1")
            shift
        fi
    done
    cmake -S "$root" -B "$dir" "${options[@]}" >/dev/null
    cmake --build "$dir" -j "$(nproc)" ${targets[@]+--target "${targets[@]}"}
}

# Starts a private Xvfb when DISPLAY is unset and stops it when the script ends.
ensure_display() {
    [ -n "${DISPLAY:-}" ] && return 0
    local n=90
    while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
    # -noreset: otherwise the server resets whenever its last client leaves
    # and refuses connections for a moment, which SFML treats as fatal.
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
    xvfb_pid=$!
    trap 'kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null' EXIT
    local tries=0
    until [ -e "/tmp/.X11-unix/X$n" ]; do
        tries=$((tries + 1))
        if [ $tries -gt 100 ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then
            echo "Xvfb :$n did not start" >&2
            exit 1
        fi
        sleep 0.1
    done
    export DISPLAY=":$n"
    echo "No display: started a private Xvfb on $DISPLAY (1280x1024)"
}
