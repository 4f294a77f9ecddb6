#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

PACKAGES=(
  cmake g++ make pkg-config
  libspdlog-dev libfmt-dev
  libssl-dev openssl libc-ares-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libmpg123-dev zlib1g-dev libminizip-dev
  sip-tester
  kamailio kamailio-presence-modules
  # A softphone the tests run headless as a peer: it ships no service and
  # no maintainer scripts, and the tests give it no sound device.
  baresip-core
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

# Peers such as Kamailio are started only by the tests, with their own
# configuration on 127.0.0.1. Keep the package scripts from starting the stock
# service while installing: a policy-rc.d answering 101 ("action forbidden"),
# made here only when none exists and removed again afterwards.
POLICY=/usr/sbin/policy-rc.d
made_policy=0
remove_policy() {
  if [ "$made_policy" -eq 1 ]; then $SUDO rm -f "$POLICY"; fi
}
trap remove_policy EXIT
if [ ! -e "$POLICY" ]; then
  printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$POLICY" >/dev/null
  $SUDO chmod 755 "$POLICY"
  made_policy=1
fi

$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"

# The stock service is never wanted: the package enables it at boot, so
# disable it (works without a running systemd too) and, where systemd runs,
# stop it should it have started anyway.
if command -v systemctl >/dev/null 2>&1 && [ -e /lib/systemd/system/kamailio.service ]; then
  $SUDO systemctl disable kamailio.service >/dev/null 2>&1 || true
  if [ -d /run/systemd/system ]; then
    $SUDO systemctl stop kamailio.service >/dev/null 2>&1 || true
  fi
fi
