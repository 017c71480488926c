# The patch tree's format, one library for the launcher, quorvanel-patch and
# quorvanel-mkpatch, so that the tool writes, signs and checks addresses with
# the same code the clients read with: the fixed names and limits
# (patch_format.h), the check of patch and version addresses, the manifest,
# SHA-256 of files, signatures in minisign's format, and the check a run makes
# with a trusted key. It knows nothing of the update object.
set(QUORVANEL_TRUSTED_KEY "" CACHE STRING
    "Public key the launcher trusts for patch manifests: the key line (RW...) of a minisign public key file; empty for none")
if(NOT QUORVANEL_TRUSTED_KEY STREQUAL "")
  string(LENGTH "${QUORVANEL_TRUSTED_KEY}" key_length)
  if(NOT key_length EQUAL 56 OR NOT QUORVANEL_TRUSTED_KEY MATCHES "^RW[QRST][A-Za-z0-9+/]+$")
    message(FATAL_ERROR "QUORVANEL_TRUSTED_KEY must be the second line of a minisign public key file "
                        "(56 characters, beginning with RW), not \"${QUORVANEL_TRUSTED_KEY}\"")
  endif()
endif()

set(QUORVANEL_CHANNEL "" CACHE STRING
    "Channel of the trees the launcher takes (as given to quorvanel-mkpatch --channel); empty for none")
if(NOT QUORVANEL_CHANNEL STREQUAL "")
  string(LENGTH "${QUORVANEL_CHANNEL}" channel_length)
  if(channel_length GREATER 64 OR NOT QUORVANEL_CHANNEL MATCHES "^[A-Za-z0-9_-][A-Za-z0-9._-]*$")
    message(FATAL_ERROR "QUORVANEL_CHANNEL may hold only letters, digits, '.', '_' and '-' (not '.' first), "
                        "at most 64, not \"${QUORVANEL_CHANNEL}\"")
  endif()
endif()

add_library(patch_tree STATIC
  ${CMAKE_CURRENT_LIST_DIR}/patch_address.cpp
  ${CMAKE_CURRENT_LIST_DIR}/manifest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/manifest_check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/minisign.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sha256.cpp)
target_link_libraries(patch_tree PUBLIC quorvanel_tree
  PRIVATE platform_ascii_case platform_handles PkgConfig::SODIUM PkgConfig::LIBCRYPTO)
# Only this source holds the key and the channel: changing them rebuilds one file.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/manifest_check.cpp PROPERTIES
  COMPILE_DEFINITIONS
    "QUORVANEL_TRUSTED_KEY=\"${QUORVANEL_TRUSTED_KEY}\";QUORVANEL_CHANNEL=\"${QUORVANEL_CHANNEL}\"")
if(QUORVANEL_FUZZ)
  target_compile_options(patch_tree PRIVATE -fsanitize=fuzzer-no-link)
endif()
target_link_libraries(launcher_patch PUBLIC patch_tree)

# The minisign tests run the real minisign program both ways.
quorvanel_test(NAME patch_manifest_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/manifest_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/manifest_check_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/minisign_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/patch_address_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/sha256_test.cpp
  LIBS patch_tree test_temp_dir PkgConfig::SODIUM)

quorvanel_fuzzer(NAME patch_manifest_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/manifest_fuzzer.cpp
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz_seeds/manifest
  LIBS patch_tree)
quorvanel_fuzzer(NAME patch_manifest_check_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/manifest_check_fuzzer.cpp
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz_seeds/manifest_check
  LIBS patch_tree PkgConfig::SODIUM)
