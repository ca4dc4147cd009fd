# Installation identity, the service API client and the host end of the
# plug-in interface, added to quorvel_app_lib.
find_package(OpenSSL REQUIRED)

target_sources(quorvel_app_lib PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/app_info/app_info.cpp
  ${CMAKE_CURRENT_LIST_DIR}/device/device_data.cpp
  ${CMAKE_CURRENT_LIST_DIR}/device/device_info.cpp
  ${CMAKE_CURRENT_LIST_DIR}/device/native_bridge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/network/api_client.cpp
  ${CMAKE_CURRENT_LIST_DIR}/network/api_envelope.cpp
  ${CMAKE_CURRENT_LIST_DIR}/network/api_interceptors.cpp
  ${CMAKE_CURRENT_LIST_DIR}/network/api_response.cpp
  ${CMAKE_CURRENT_LIST_DIR}/network/api_setup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/network/crypto_util.cpp
  ${CMAKE_CURRENT_LIST_DIR}/network/session_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/network/session_store.h  # listed so that moc sees it
)
target_compile_definitions(quorvel_app_lib PRIVATE QUORVEL_BUILD_NUMBER="1")
target_link_libraries(quorvel_app_lib PUBLIC Qt6::Network QCoro6::Network OpenSSL::Crypto quorvel_plugin_interface
  quorvel_credential_store)

# The core service's record of the running application.
target_sources(orv_singbox_plugin PRIVATE ${PROJECT_SOURCE_DIR}/orv_singbox_plugin/core/model/app_info_entity.cpp)

# The host loads the plug-in from beside the executable: build it with the app.
add_dependencies(quorvel_app orv_singbox_plugin_plugin)
