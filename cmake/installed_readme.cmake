# installed_readme.cmake - the README as installed in /usr/share/doc/votaria:
# links into docs/ point beside it, LICENSE and NEWS become Debian's copyright
# and changelog.gz, links to files the package lacks become plain text, the
# section on building from source goes, and what remains of the source's
# scripts says where they are.
# Usage: cmake -DIN=README.md -DOUT=file -P installed_readme.cmake
file(READ ${IN} text)
string(REGEX REPLACE "\\]\\(docs/" "](" text "${text}")
string(REGEX REPLACE "\\]\\(LICENSE\\)" "](copyright)" text "${text}")
string(REGEX REPLACE "\\]\\(NEWS\\)" "](changelog.gz)" text "${text}")
string(REGEX REPLACE "\\[([^]]*)\\]\\((scripts/|tests/|DEVELOPERS\\.md|developing\\.md|\\.ci/)[^)]*\\)" "\\1" text "${text}")
# The two commands run in a source tree, which the package does not have.
string(REGEX REPLACE "\n## The two commands\n.*\n(## Building the package\n)" "\n\\1" text "${text}")
string(REGEX REPLACE "\n- \\[The two commands\\][^\n]*" "" text "${text}")
string(REGEX REPLACE "`(bash |)scripts/([^`]*)`" "`\\1scripts/\\2` (in the source tree)" text "${text}")
file(WRITE ${OUT} "${text}")
