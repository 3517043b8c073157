#!/bin/sh
# Placeholder until the fixture maps exist.
set -e
mkdir -p "$1"
