# Writes a C++ source that defines `std::string_view tovrelunka::NAME()`
# answering the bytes of a file, for a text compiled into the program (the
# retry page's document). Run as a script while building:
#   cmake -DINPUT=file -DOUTPUT=file.cc -DNAME=function -DHEADER=header.h -P EmbedText.cmake
# The bytes are written as numbers, so no character of the file can end or
# change the literal.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Some lines rather than one very long one.
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}.new
"// Generated from ${INPUT} by cmake/EmbedText.cmake; edit that file.
#include \"${HEADER}\"

namespace tovrelunka {
namespace {
constexpr char TEXT[] = {
${bytes}0};
}  // namespace

std::string_view ${NAME}() { return {TEXT, ${size}}; }

}  // namespace tovrelunka
")
# Only a changed text touches the output, so nothing is rebuilt for nothing.
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
