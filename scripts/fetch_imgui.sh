#!/usr/bin/env bash
# Placeholder until the GUI toolkit is fetched from Debian's source package.
exit 0
