# Shared by run.sh and test.sh: install what is missing, configure, build.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$ROOT/build"

install_missing_packages() {
    local missing=() pkg status
    while read -r pkg; do
        [[ -z "$pkg" || "$pkg" == \#* ]] && continue
        status="$(dpkg -s "$pkg" 2>/dev/null || true)"
        [[ "$status" == *"Status: install ok installed"* ]] || missing+=("$pkg")
    done < "$ROOT/scripts/packages.txt"
    ((${#missing[@]})) || return 0

    local sudo=()
    [[ "$(id -u)" -eq 0 ]] || sudo=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
}

# The tests' second source fonts: each package unpacked once into
# build/testfonts/<package>, so that the machine's own fonts stay as they are.
provide_test_fonts() {
    local pkg dest tmp deb sudo=()
    [[ "$(id -u)" -eq 0 ]] || sudo=(sudo)
    while read -r pkg; do
        [[ -z "$pkg" || "$pkg" == \#* ]] && continue
        dest="$BUILD/testfonts/$pkg"
        [[ -f "$dest/.unpacked" ]] && continue
        tmp="$(mktemp -d)"
        if ! (cd "$tmp" && apt-get download "$pkg" 2>/dev/null); then
            # A machine whose package lists were never read finds nothing.
            "${sudo[@]}" apt-get update
            (cd "$tmp" && apt-get download "$pkg")
        fi
        deb=("$tmp"/*.deb)
        rm -rf "$dest"
        mkdir -p "$dest"
        dpkg -x "${deb[0]}" "$dest"
        rm -rf "$tmp"
        touch "$dest/.unpacked"
    done < "$ROOT/scripts/test-fonts.txt"
}

configure_and_build() {
    cmake -S "$ROOT" -B "$BUILD" -G Ninja
    cmake --build "$BUILD" -j"$(nproc)"
}
