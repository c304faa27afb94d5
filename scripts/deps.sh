# Debian 12 packages the build, the tests and the simulated run need.
ORIN_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libgl-dev
  libudev-dev umockdev libumockdev-dev
  fonts-dejavu-core
)

# Installs whatever of ORIN_PACKAGES (and "$@") is missing; does nothing when all are there.
orin_ensure_packages() {
  local wanted=("${ORIN_PACKAGES[@]}" "$@") missing=() p
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Configures and builds one tree: orin_build DIR [cmake args...]
orin_build() {
  local dir=$1; shift
  cmake -S "$ORIN_TOP" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j"$(nproc)"
}
