# Warning flags for our own targets (not for third-party code such as GoogleTest).
set(KF_WARNINGS -Wall -Wextra -Wconversion -Wsign-conversion -Wshadow -Wno-missing-field-initializers)
if(KFPROV_WERROR)
  list(APPEND KF_WARNINGS -Werror)
endif()

function(kf_target_warnings target)
  target_compile_options(${target} PRIVATE ${KF_WARNINGS})
endfunction()
