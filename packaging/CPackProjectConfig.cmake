# Read by cpack for each generator. Without dpkg-shlibdeps CPack would quietly make a package
# that depends on nothing; refuse instead.
if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(VANTIK_DPKG_SHLIBDEPS dpkg-shlibdeps)
  find_program(VANTIK_FILE file)
  if(NOT VANTIK_DPKG_SHLIBDEPS OR NOT VANTIK_FILE)
    message(FATAL_ERROR "The Debian package needs dpkg-shlibdeps and file: "
                        "sudo apt-get install dpkg-dev file")
  endif()
endif()
