# Writes the README's C host example (the ```c block) to OUT.
file(READ ${README} text)
string(REGEX MATCH "```c\n(.*)```" block "${text}")
if(NOT CMAKE_MATCH_1)
  message(FATAL_ERROR "no C example in ${README}")
endif()
string(REGEX REPLACE "\n```.*" "\n" code "${CMAKE_MATCH_1}")
file(WRITE ${OUT} "${code}")
