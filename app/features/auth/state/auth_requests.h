#pragma once
// The service calls of the session, one description each: the endpoint and
// the texts shown when the service refuses without a message or the request
// cannot be made.

#include <QString>

namespace quorvel {

struct AuthRequest {
  enum class Method { get, post };
  Method method;
  QString path;
  QString refused;  // the service said no and gave no message
  QString raised;   // the request could not be made

  static AuthRequest loginPassword() {
    return {Method::post, QStringLiteral("/api/login_pwd"), QStringLiteral("登录失败，请检查账号密码"),
            QStringLiteral("登录失败，请稍后重试")};
  }
  static AuthRequest loginCode() {
    return {Method::post, QStringLiteral("/api/login_code"), QStringLiteral("验证码登录失败"),
            QStringLiteral("验证码登录失败，请稍后重试")};
  }
  static AuthRequest guest() {
    return {Method::get, QStringLiteral("/api/yk_login"), QStringLiteral("游客登录失败"),
            QStringLiteral("网络请求失败，请检查网络连接")};
  }
  static AuthRequest signUp() {
    return {Method::post, QStringLiteral("/api/register_code"), QStringLiteral("注册失败，请稍后重试"),
            QStringLiteral("网络请求失败，请检查网络连接")};
  }
  static AuthRequest sendCode() {
    return {Method::post, QStringLiteral("/api/send_code"), QStringLiteral("发送失败"),
            QStringLiteral("网络异常，发送失败")};
  }
  static AuthRequest resetPassword() {
    return {Method::post, QStringLiteral("/api/reset_pwd"), QStringLiteral("重置失败，请稍后重试"),
            QStringLiteral("网络请求失败，请检查网络连接")};
  }
  static AuthRequest userInfo() {
    return {Method::get, QStringLiteral("/api/get_userinfo"), QStringLiteral("获取用户信息失败"),
            QStringLiteral("网络请求失败，请检查网络连接")};
  }
  static AuthRequest signOut() {
    return {Method::get, QStringLiteral("/api/login_out"), QStringLiteral("退出失败"), QStringLiteral("退出失败")};
  }
  static AuthRequest revoke() {
    return {Method::post, QStringLiteral("/api/revoke_account"), QStringLiteral("注销失败"), QStringLiteral("注销失败")};
  }
};

}  // namespace quorvel
