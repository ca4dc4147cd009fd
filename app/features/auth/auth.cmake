# The session (Auth, User) and the membership and check-in state of the
# profile feature, added to quorvel_app_lib.
target_sources(quorvel_app_lib PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/models/user.cpp
  ${CMAKE_CURRENT_LIST_DIR}/state/auth.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../profile/state/vip_status.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../profile/state/checkin_status.cpp
)
