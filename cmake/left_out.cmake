# kf_left_out(WHAT WHY): a part of the build whose packages are missing. A plain configure
# leaves it out and says so at the end; with KFPROV_REQUIRE_ALL (the presets, CI) it is an
# error, so that nothing is skipped there unseen.
function(kf_left_out what why)
  if(KFPROV_REQUIRE_ALL)
    message(FATAL_ERROR "${what}: ${why}")
  endif()
  message(STATUS "left out: ${what} (${why})")
  set_property(GLOBAL APPEND PROPERTY KF_LEFT_OUT "${what}: ${why}")
endfunction()

# kf_report_left_out(): the summary at the end of the configure.
function(kf_report_left_out)
  get_property(parts GLOBAL PROPERTY KF_LEFT_OUT)
  if(parts)
    string(REPLACE ";" "\n  " lines "${parts}")
    message(STATUS "This build leaves out (install the packages scripts/deps lists to have them):\n  ${lines}")
  endif()
endfunction()
