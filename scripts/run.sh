#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program from its folder.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_missing_packages
configure_and_build
exec "$BUILD/app/brenfo2012"
