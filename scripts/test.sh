#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test suite.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_missing_packages
provide_test_fonts
configure_and_build
cd "$BUILD"
exec ctest --output-on-failure
