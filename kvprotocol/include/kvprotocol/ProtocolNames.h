#pragma once
// The fixed names of the kv-server protocol: command names and l-values with a meaning of their
// own. They are compared exactly, case included.

namespace kvprotocol::names {

// Commands sent by the client.
inline constexpr char credentials[] = "credentials";
inline constexpr char describe[] = "describe";
inline constexpr char describeAll[] = "describe_all";
inline constexpr char get[] = "get";
inline constexpr char getAll[] = "get_all";
inline constexpr char set[] = "set";

// Commands sent by the server.
inline constexpr char credentialsResp[] = "credentials_resp";
inline constexpr char describeResp[] = "describe_resp";
inline constexpr char getResp[] = "get_resp";
inline constexpr char error[] = "error";

// L-values of the credentials commands and of the error replies.
inline constexpr char username[] = "username";
inline constexpr char password[] = "password";
inline constexpr char salt[] = "salt";
inline constexpr char accessDenied[] = "access_denied";
inline constexpr char unauthorizedAccess[] = "unauthorized_access";
inline constexpr char noCommand[] = "no_command";
inline constexpr char credentialsDisabled[] = "credentials_disabled";

} // namespace kvprotocol::names
