# cmake -DNATIVE=<Linux kftool> -DWIN=<kftool.exe> -DEMULATOR=<wine runner> -DWORK=<folder>
#       -DOPENSSL=<openssl> -P cross_keyfile.cmake
# Key files are the same bytes on every target: a file made and keyed by the Linux build opens
# and logs in under the Win32 build, and the reverse. PKCS#1 v1.5 signatures are deterministic,
# so both builds must produce the same signature with the same stored key, and each verifies
# the other's.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/initial.pin "24681357\n")
file(WRITE ${WORK}/cross.pin "two systems PIN\n")
file(WRITE ${WORK}/message.txt "one key file, two systems\n")

function(run side)
  if(side STREQUAL "linux")
    set(cmd ${NATIVE})
  else()
    set(cmd ${EMULATOR} ${WIN})
  endif()
  execute_process(COMMAND ${cmd} ${ARGN} WORKING_DIRECTORY ${WORK}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  message(STATUS "${side}: kftool ${ARGN}\n${out}${err}")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${side}: kftool ${ARGN} failed (${rc})")
  endif()
endfunction()

# made on one side, used on the other
foreach(pair "linux;win32" "win32;linux")
  list(GET pair 0 maker)
  list(GET pair 1 user)
  set(key ${maker}.key)
  run(${maker} create ${key})
  run(${maker} passwd ${key} --pin-file initial.pin --new-pin-file cross.pin)
  run(${maker} genkey ${key} --index 1 --bits 1024 --pin-file cross.pin)
  run(${maker} sign ${key} message.txt ${maker}.sig --alg sha1 --index 1 --pin-file cross.pin)

  run(${user} login ${key} --pin-file cross.pin)
  run(${user} sign ${key} message.txt ${user}-on-${maker}.sig --alg sha1 --index 1 --pin-file cross.pin)
  run(${user} verify ${key} message.txt ${maker}.sig --key pair1)
  file(SHA256 ${WORK}/${maker}.sig made)
  file(SHA256 ${WORK}/${user}-on-${maker}.sig used)
  if(NOT made STREQUAL used)
    message(FATAL_ERROR "the two builds sign differently with the key of ${key}")
  endif()
  # A change made on the using side (the second key pair) is read back by the maker.
  run(${user} genkey ${key} --index 2 --bits 1024 --pin-file cross.pin)
  run(${user} sign ${key} message.txt ${user}-2.sig --alg md5 --index 2 --pin-file cross.pin)
  run(${maker} verify ${key} message.txt ${user}-2.sig --alg md5 --key pair2)
endforeach()

# A certificate made and signed under Win32 (kftool.exe's clock and scratch-file paths), which
# the openssl tool accepts, and the Linux build reads from the slot.
run(win32 mkcert linux.key --index 1 --cn "Cross Token" --pin-file cross.pin --out cert.pem --pem)
run(win32 dump cert.pem)
run(linux getcert linux.key --slot 1 --out slot1.der)
execute_process(COMMAND ${OPENSSL} verify -CAfile cert.pem cert.pem WORKING_DIRECTORY ${WORK}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "openssl rejects the certificate made under Win32: ${out}${err}")
endif()
execute_process(COMMAND ${OPENSSL} x509 -in cert.pem -outform DER -out cert.der
                WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc)
file(SHA256 ${WORK}/cert.der made)
file(SHA256 ${WORK}/slot1.der stored)
if(NOT rc EQUAL 0 OR NOT made STREQUAL stored)
  message(FATAL_ERROR "the Linux build reads another certificate from slot 1")
endif()
