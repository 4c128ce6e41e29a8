# cmake -DFILE=path -DLIMIT=bytes -P CheckFileSize.cmake
# Fails when FILE is missing or larger than LIMIT bytes; prints its size.
file(SIZE "${FILE}" size)
math(EXPR kib "${size} / 1024")
math(EXPR limit_kib "${LIMIT} / 1024")
if(size GREATER LIMIT)
  message(FATAL_ERROR "${FILE}: ${size} bytes (${kib} KiB), above the limit of ${LIMIT} bytes (${limit_kib} KiB)")
endif()
message(STATUS "${FILE}: ${size} bytes (${kib} KiB), limit ${limit_kib} KiB")
