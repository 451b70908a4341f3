# Writes a deterministic placeholder payload of an exact size: numbered text lines, so
# that a misplaced or repeated chunk never matches the original byte for byte.
#   cmake -DOUT=file -DSIZE=bytes -DTAG=name -P placeholder_payload.cmake
set(line 0)
set(content "")
set(have 0)
while(have LESS SIZE)
  set(block "")
  foreach(i RANGE 1 200)
    math(EXPR line "${line} + 1")
    string(APPEND block "${TAG} placeholder payload, line ${line}.\n")
  endforeach()
  string(APPEND content "${block}")
  string(LENGTH "${content}" have)
endwhile()
string(SUBSTRING "${content}" 0 ${SIZE} content)
file(WRITE "${OUT}" "${content}")
