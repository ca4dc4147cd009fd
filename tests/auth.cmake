# The session, sign-in, VIP and check-in logic (against quorvel-service on
# loopback) and the credential store adaptor.
quorvel_add_test(auth_tests QT SERVICE
  SOURCES
    app/core/network/session_store_test.cpp
    app/features/auth/user_test.cpp
    app/features/auth/auth_test.cpp
    app/features/profile/vip_status_test.cpp
  LIBS quorvel_app_lib)

# The update check and the remote configuration, against quorvel-service.
quorvel_add_test(update_tests QT SERVICE
  SOURCES app/features/update/update_config_test.cpp
  LIBS quorvel_app_lib)

# The region lists and the region selection, against quorvel-service.
quorvel_add_test(region_tests QT SERVICE
  SOURCES app/features/nodes/region_state_test.cpp
  LIBS quorvel_app_lib)

# The node endpoints of quorvel-service and scripts/demo-nodes (real ss-server
# and trojan).
quorvel_add_test(node_service_tests QT SERVICE
  SOURCES app/features/home/node_service_test.cpp
  LIBS quorvel_app_lib)
target_compile_definitions(node_service_tests PRIVATE
  QUORVEL_DEMO_NODES_SCRIPT="${PROJECT_SOURCE_DIR}/scripts/demo-nodes")

# The VIP plans, payment channels and order answers as read from the service,
# the plan cards' price texts and the default plan.
quorvel_add_test(subscription_model_tests QT
  SOURCES app/features/subscription/vip_models_test.cpp
  LIBS quorvel_app_lib)

# The subscription tab against quorvel-service: its lists, the payment page
# and the order verification.
quorvel_add_test(subscription_screen_tests QT SERVICE
  SOURCES app/features/subscription/subscription_screen_test.cpp
  LIBS quorvel_app_lib)

# The plans, payment channels, orders and payment page of quorvel-service, read
# with the client's readers of those replies.
quorvel_add_test(pay_service_tests QT SERVICE
  SOURCES app/features/subscription/pay_service_test.cpp
  LIBS quorvel_app_lib)

# The profile tab against quorvel-service: the membership card, check-in, the
# free-VIP expiry guard, load and refresh, and the unread marker.
quorvel_add_test(profile_screen_tests QT SERVICE
  SOURCES app/features/profile/profile_screen_test.cpp
  LIBS quorvel_app_lib)

# The feedback models, the attached pictures, network pictures and the viewer.
quorvel_add_test(feedback_model_tests QT
  SOURCES app/features/feedback/feedback_models_test.cpp
  LIBS quorvel_app_lib)

# Bulletins, the renewal reminder, the banner and the notification screen,
# against quorvel-service.
quorvel_add_test(notifications_tests QT SERVICE
  SOURCES app/features/notifications/notifications_test.cpp
  LIBS quorvel_app_lib)

# The feedback form and history against quorvel-service and its storage.
quorvel_add_test(feedback_screen_tests QT SERVICE
  SOURCES app/features/feedback/feedback_screen_test.cpp
  LIBS quorvel_app_lib)

# The devices as read from the service and which may be signed out.
quorvel_add_test(device_model_tests QT
  SOURCES app/features/devices/device_models_test.cpp
  LIBS quorvel_app_lib)

# The device-management screen against quorvel-service: one account on
# several devices, each a client with a device id of its own.
quorvel_add_test(device_management_tests QT SERVICE
  SOURCES app/features/devices/device_management_test.cpp
  LIBS quorvel_app_lib)

# The orders as read from the service.
quorvel_add_test(order_model_tests QT
  SOURCES app/features/orders/order_models_test.cpp
  LIBS quorvel_app_lib)

# The order screen against quorvel-service: orders opened and paid through
# its payment endpoints.
quorvel_add_test(orders_screen_tests QT SERVICE
  SOURCES app/features/orders/orders_screen_test.cpp
  LIBS quorvel_app_lib)

# The web screens' addresses, the invitation page's parameters and messages.
quorvel_add_test(web_page_tests QT
  SOURCES app/features/web/web_pages_test.cpp
  LIBS quorvel_app_lib)
