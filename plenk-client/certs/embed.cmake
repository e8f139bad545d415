# cmake -DINPUT=bundle.pem -DOUTPUT=out.cpp -P embed.cmake
# Writes the bundle as a byte array (with a closing NUL that is not counted).
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Break the array into lines of 16 bytes (CMake's regular expressions know
# no counted repetition).
string(REPEAT "0x..," 16 line)
string(REGEX REPLACE "(${line})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}.tmp
"// Generated from ${INPUT}; do not edit.
#include <cstddef>

namespace plenk_client::certs {
extern const unsigned char builtin_roots[];
extern const std::size_t builtin_roots_size;
const unsigned char builtin_roots[] = {
${bytes}0x00};
const std::size_t builtin_roots_size = ${size};
}  // namespace plenk_client::certs
")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
