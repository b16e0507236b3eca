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
# Lines of 16 bytes rather than one very long one (CMake's expressions have
# no counted repetition).
set(line "")
foreach(i RANGE 1 16)
  string(APPEND line "0x[0-9a-f][0-9a-f],")
endforeach()
string(REGEX REPLACE "(${line})" "\\1\n" bytes "${bytes}")
get_filename_component(input_name ${INPUT} NAME)
file(WRITE ${OUTPUT}.new
"// Generated from ${input_name} by cmake/EmbedText.cmake; edit that file.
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
