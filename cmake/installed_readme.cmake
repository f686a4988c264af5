# installed_readme.cmake - the README as installed in /usr/share/doc/votaria:
# links into docs/ point beside it, LICENSE and NEWS become Debian's copyright
# and changelog.gz, and links to files the package lacks become plain text.
# Usage: cmake -DIN=README.md -DOUT=file -P installed_readme.cmake
file(READ ${IN} text)
string(REGEX REPLACE "\\]\\(docs/" "](" text "${text}")
string(REGEX REPLACE "\\]\\(LICENSE\\)" "](copyright)" text "${text}")
string(REGEX REPLACE "\\]\\(NEWS\\)" "](changelog.gz)" text "${text}")
# What remains relative and is neither a page anchor nor an installed document.
string(REGEX REPLACE "\\[([^]]*)\\]\\((scripts/|tests/|DEVELOPERS\\.md|developing\\.md|\\.ci/)[^)]*\\)" "\\1" text "${text}")
file(WRITE ${OUT} "${text}")
