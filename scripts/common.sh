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

configure_and_build() {
    cmake -S "$ROOT" -B "$BUILD" -G Ninja
    cmake --build "$BUILD" -j"$(nproc)"
}
