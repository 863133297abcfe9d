#!/bin/sh
# The conversion-file fixtures are well-formed XML, and the malformed one is not.
set -e
dir=$(dirname "$0")/data
xmllint --noout "$dir"/*.xml
if xmllint --noout "$dir"/malformed.xml.bad 2>/dev/null; then
  echo "malformed.xml.bad parses, but the tests need a malformed file" >&2
  exit 1
fi
echo "fixtures ok"
