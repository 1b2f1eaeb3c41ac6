# Writes client_config.json, the update configuration, beside the program. Its values
# belong to the deployment: set them when configuring a release build. The root key is
# the public half of the publisher's root key (kelm-update-publish keygen); with none
# set, an update check reports that it cannot verify the channel.
set(KELM_UPDATE_APP_NAME "KELM" CACHE STRING "APP_NAME of client_config.json")
set(KELM_UPDATE_PUBLIC_KEY "" CACHE STRING "PUBLIC_KEY of client_config.json: the root Ed25519 public key, base64 without padding")
# The default is the stand-in service on this computer (kelm-standin --updates), for trying the
# program: a release build names the addresses its channel is served from. The release script
# and kelm-update-publish refuse a release with only addresses like this one unless told it
# is for a try on this computer (--local-try).
set(KELM_UPDATE_URLS "http://127.0.0.1:8765/updates/" CACHE STRING "UPDATE_URLS of client_config.json (a CMake list)")
set(KELM_UPDATE_MAX_DOWNLOAD_RETRIES 3 CACHE STRING "MAX_DOWNLOAD_RETRIES of client_config.json")
option(KELM_UPDATE_VERIFY_SERVER_CERT "VERIFY_SERVER_CERT of client_config.json" ON)

set(_urls "")
foreach(url IN LISTS KELM_UPDATE_URLS)
  if(_urls)
    string(APPEND _urls ", ")
  endif()
  string(APPEND _urls "\"${url}\"")
endforeach()
if(KELM_UPDATE_VERIFY_SERVER_CERT)
  set(_verify true)
else()
  set(_verify false)
endif()
file(WRITE ${KELM_RUNTIME_DIR}/client_config.json
"{
  \"APP_NAME\": \"${KELM_UPDATE_APP_NAME}\",
  \"PUBLIC_KEY\": \"${KELM_UPDATE_PUBLIC_KEY}\",
  \"UPDATE_URLS\": [${_urls}],
  \"MAX_DOWNLOAD_RETRIES\": ${KELM_UPDATE_MAX_DOWNLOAD_RETRIES},
  \"VERIFY_SERVER_CERT\": ${_verify}
}
")
