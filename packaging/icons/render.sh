#!/usr/bin/env bash
# Renders the PNG sizes of the icon from zel-setup.svg (rsvg-convert, Debian librsvg2-bin). The PNGs
# are committed, so a build needs no drawing tool; run this after changing the SVG.
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 24 32 48 64 128 256; do
  rsvg-convert --width "$size" --height "$size" zel-setup.svg --output "zel-setup-$size.png"
done
