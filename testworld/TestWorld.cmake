# The local test world's build-time part: its PKI (generated once per build tree) and the
# values that settings/testworld.json refers to as @CORVANTA_TESTWORLD_DIR@ and
# @CORVANTA_TESTWORLD_PIN@.
set(CORVANTA_TESTWORLD_DIR ${CMAKE_BINARY_DIR}/testworld)
find_program(OPENSSL_COMMAND openssl REQUIRED)
# A changed script makes its PKI again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/testworld/make-pki.sh)
execute_process(COMMAND bash ${CMAKE_SOURCE_DIR}/testworld/make-pki.sh ${CORVANTA_TESTWORLD_DIR}/pki
                RESULT_VARIABLE pki_rc)
if(NOT pki_rc EQUAL 0)
  message(FATAL_ERROR "generating the test world PKI failed")
endif()
execute_process(
  COMMAND bash -c "openssl x509 -in '${CORVANTA_TESTWORLD_DIR}/pki/site.pem' -pubkey -noout | openssl pkey -pubin -outform DER | openssl dgst -sha256 -r"
  OUTPUT_VARIABLE pin_line RESULT_VARIABLE pin_rc)
string(REGEX MATCH "^[0-9a-f]+" CORVANTA_TESTWORLD_PIN "${pin_line}")
string(LENGTH "${CORVANTA_TESTWORLD_PIN}" pin_length)
if(NOT pin_rc EQUAL 0 OR NOT pin_length EQUAL 64)
  message(FATAL_ERROR "computing the test world pin failed")
endif()
