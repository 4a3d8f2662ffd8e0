# Script mode: writes the bytes of INPUT as a comma-separated list of hexadecimal bytes to OUTPUT, for a
# source file to #include inside an array's braces.
#   cmake -DINPUT=file.bin -DOUTPUT=file.inc -P cmake/EmbedBinary.cmake
file(READ ${INPUT} bytes HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT} "${bytes}\n")
