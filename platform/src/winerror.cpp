/*
 * Turns Win32 error codes and HRESULTs, both held as 32-bit unsigned values, into English message
 * text. A code is looked up first in the constant table, then among messages registered at run
 * time. Failing both, an HRESULT that wraps a Win32 code is looked up again by that code.
 * Registered messages live in a map shared by the whole process, and extra_lock() guards both
 * reading and writing it. The constant table never changes and is read without a lock.
 */
#include "platform/winerror.h"

#include <map>
#include <mutex>

namespace {

// One row of the constant table. Rows are found by scanning, so they need no sorting, but where
// two rows share a code the earlier one is used. S_FALSE and ERROR_INVALID_FUNCTION are both 1,
// for example, so the row in the Win32 part answers for both, and the two texts are kept the same.
struct Entry {
  // Unsigned, so that a failing HRESULT, which is negative as a signed number, compares equal to
  // the same bits passed in by a caller. This is why the HRESULT rows carry a cast: braces do not
  // allow a negative constant to narrow to an unsigned type.
  std::uint32_t code;
  // Points at a string literal, so it stays valid for the life of the program and is never freed.
  const char* text;
};

// Win32 codes are looked up by their own value; HRESULTs by theirs.  An
// HRESULT of facility Win32 falls back to the Win32 text of its low word.
const Entry kMessages[] = {
    {ERROR_SUCCESS, "The operation completed successfully."},
    {ERROR_INVALID_FUNCTION, "Incorrect function."},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."},
    {ERROR_TOO_MANY_OPEN_FILES, "The system cannot open the file."},
    {ERROR_ACCESS_DENIED, "Access is denied."},
    {ERROR_INVALID_HANDLE, "The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough storage is available to process this command."},
    {ERROR_BAD_FORMAT, "An attempt was made to load a program with an incorrect format."},
    {ERROR_INVALID_DATA, "The data is invalid."},
    {ERROR_OUTOFMEMORY, "Not enough storage is available to complete this operation."},
    {ERROR_NOT_READY, "The device is not ready."},
    {ERROR_BAD_LENGTH, "The program issued a command but the command length is incorrect."},
    {ERROR_WRITE_FAULT, "The system cannot write to the specified device."},
    {ERROR_READ_FAULT, "The system cannot read from the specified device."},
    {ERROR_GEN_FAILURE, "A device attached to the system is not functioning."},
    {ERROR_SHARING_VIOLATION, "The process cannot access the file because it is being used by another process."},
    {ERROR_HANDLE_EOF, "Reached the end of the file."},
    {ERROR_NOT_SUPPORTED, "The request is not supported."},
    {ERROR_BAD_NETPATH, "The network path was not found."},
    {ERROR_DEV_NOT_EXIST, "The specified network resource or device is no longer available."},
    {ERROR_FILE_EXISTS, "The file exists."},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
    {ERROR_BROKEN_PIPE, "The pipe has been ended."},
    {ERROR_OPEN_FAILED, "The system cannot open the device or file specified."},
    {ERROR_BUFFER_OVERFLOW, "The file name is too long."},
    {ERROR_DISK_FULL, "There is not enough space on the disk."},
    {ERROR_SEM_TIMEOUT, "The semaphore timeout period has expired."},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small."},
    {ERROR_INVALID_NAME, "The filename, directory name, or volume label syntax is incorrect."},
    {ERROR_MOD_NOT_FOUND, "The specified module could not be found."},
    {ERROR_PROC_NOT_FOUND, "The specified procedure could not be found."},
    {ERROR_BUSY, "The requested resource is in use."},
    {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists."},
    {ERROR_ENVVAR_NOT_FOUND, "The system could not find the environment option that was entered."},
    {ERROR_MORE_DATA, "More data is available."},
    {WAIT_TIMEOUT, "The wait operation timed out."},
    {ERROR_NO_MORE_ITEMS, "No more data is available."},
    {ERROR_DIRECTORY, "The directory name is invalid."},
    {ERROR_OPERATION_ABORTED, "The I/O operation has been aborted because of either a thread exit or an application request."},
    {ERROR_IO_INCOMPLETE, "Overlapped I/O event is not in a signaled state."},
    {ERROR_IO_PENDING, "Overlapped I/O operation is in progress."},
    {ERROR_NOACCESS, "Invalid access to memory location."},
    {ERROR_CAN_NOT_COMPLETE, "Cannot complete this function."},
    {ERROR_INVALID_FLAGS, "Invalid flags."},
    {ERROR_FILE_INVALID, "The volume for a file has been externally altered so that the opened file is no longer valid."},
    {ERROR_NO_TOKEN, "An attempt was made to reference a token that does not exist."},
    {ERROR_BADDB, "The configuration registry database is corrupt."},
    {ERROR_BADKEY, "The configuration registry key is invalid."},
    {ERROR_CANTOPEN, "The configuration registry key could not be opened."},
    {ERROR_CANTREAD, "The configuration registry key could not be read."},
    {ERROR_CANTWRITE, "The configuration registry key could not be written."},
    {ERROR_REGISTRY_RECOVERED, "One of the files in the registry database had to be recovered by use of a log or alternate copy. The recovery was successful."},
    {ERROR_REGISTRY_CORRUPT, "The registry is corrupted."},
    {ERROR_REGISTRY_IO_FAILED, "An I/O operation initiated by the registry failed unrecoverably."},
    {ERROR_KEY_DELETED, "Illegal operation attempted on a registry key that has been marked for deletion."},
    {ERROR_KEY_HAS_CHILDREN, "Cannot create a symbolic link in a registry key that already has subkeys or values."},
    {ERROR_DEPENDENT_SERVICES_RUNNING, "A stop control has been sent to a service that other running services are dependent on."},
    {ERROR_INVALID_SERVICE_CONTROL, "The requested control is not valid for this service."},
    {ERROR_SERVICE_REQUEST_TIMEOUT, "The service did not respond to the start or control request in a timely fashion."},
    {ERROR_SERVICE_NO_THREAD, "A thread could not be created for the service."},
    {ERROR_SERVICE_ALREADY_RUNNING, "An instance of the service is already running."},
    {ERROR_SERVICE_DISABLED, "The service cannot be started, either because it is disabled or because it has no enabled devices associated with it."},
    {ERROR_SERVICE_DOES_NOT_EXIST, "The specified service does not exist as an installed service."},
    {ERROR_SERVICE_CANNOT_ACCEPT_CTRL, "The service cannot accept control messages at this time."},
    {ERROR_SERVICE_NOT_ACTIVE, "The service has not been started."},
    {ERROR_FAILED_SERVICE_CONTROLLER_CONNECT, "The service process could not connect to the service controller."},
    {ERROR_SERVICE_MARKED_FOR_DELETE, "The specified service has been marked for deletion."},
    {ERROR_SERVICE_EXISTS, "The specified service already exists."},
    {ERROR_NOT_FOUND, "Element not found."},
    {ERROR_CANCELLED, "The operation was canceled by the user."},
    {ERROR_NOT_ALL_ASSIGNED, "Not all privileges or groups referenced are assigned to the caller."},
    {ERROR_SOME_NOT_MAPPED, "Some mapping between account names and security IDs was not done."},
    {ERROR_UNKNOWN_REVISION, "The revision level is unknown."},
    {ERROR_REVISION_MISMATCH, "Indicates two revision levels are incompatible."},
    {ERROR_INVALID_OWNER, "This security ID may not be assigned as the owner of this object."},
    {ERROR_INVALID_PRIMARY_GROUP, "This security ID may not be assigned as the primary group of an object."},
    {ERROR_NO_IMPERSONATION_TOKEN, "An attempt has been made to operate on an impersonation token by a thread that is not currently impersonating a client."},
    {ERROR_NO_SUCH_PRIVILEGE, "A specified privilege does not exist."},
    {ERROR_PRIVILEGE_NOT_HELD, "A required privilege is not held by the client."},
    {ERROR_INVALID_ACCOUNT_NAME, "The name provided is not a properly formed account name."},
    {ERROR_USER_EXISTS, "The specified account already exists."},
    {ERROR_NO_SUCH_USER, "The specified account does not exist."},
    {ERROR_GROUP_EXISTS, "The specified group already exists."},
    {ERROR_NO_SUCH_GROUP, "The specified group does not exist."},
    {ERROR_MEMBER_IN_GROUP, "Either the specified user account is already a member of the specified group, or the specified group cannot be deleted because it contains a member."},
    {ERROR_MEMBER_NOT_IN_GROUP, "The specified user account is not a member of the specified group account."},
    {ERROR_WRONG_PASSWORD, "Unable to update the password. The value provided as the current password is incorrect."},
    {ERROR_LOGON_FAILURE, "The user name or password is incorrect."},
    {ERROR_NONE_MAPPED, "No mapping between account names and security IDs was done."},
    {ERROR_INTERNAL_ERROR, "An internal error occurred."},
    {ERROR_INVALID_ACL, "The access control list (ACL) structure is invalid."},
    {ERROR_INVALID_SID, "The security ID structure is invalid."},
    {ERROR_INVALID_SECURITY_DESCR, "The security descriptor structure is invalid."},
    {ERROR_BAD_IMPERSONATION_LEVEL, "Either a required impersonation level was not provided, or the provided impersonation level is invalid."},
    {ERROR_NO_SECURITY_ON_OBJECT, "Unable to perform a security operation on an object that has no associated security."},
    {ERROR_NO_SUCH_DOMAIN, "The specified domain either does not exist or could not be contacted."},
    {ERROR_NO_SUCH_ALIAS, "The specified local group does not exist."},
    {ERROR_MEMBER_NOT_IN_ALIAS, "The specified account name is not a member of the group."},
    {ERROR_MEMBER_IN_ALIAS, "The specified account name is already a member of the group."},
    {ERROR_ALIAS_EXISTS, "The specified local group already exists."},
    {ERROR_INVALID_WINDOW_HANDLE, "Invalid window handle."},
    {ERROR_TIMEOUT, "This operation returned because the timeout period expired."},
    {RPC_S_SERVER_UNAVAILABLE, "The RPC server is unavailable."},
    {RPC_S_CALL_FAILED, "The remote procedure call failed."},
    {ERROR_INVALID_DATATYPE, "The specified datatype is invalid."},
    {NERR_GroupNotFound, "The group name could not be found."},
    {NERR_UserNotFound, "The user name could not be found."},
    {NERR_GroupExists, "The group already exists."},
    {NERR_UserExists, "The account already exists."},
    {NERR_PasswordTooShort, "The password does not meet the password policy requirements."},

    {static_cast<std::uint32_t>(S_FALSE), "Incorrect function."},
    {static_cast<std::uint32_t>(E_NOTIMPL), "Not implemented"},
    {static_cast<std::uint32_t>(E_NOINTERFACE), "No such interface supported"},
    {static_cast<std::uint32_t>(E_POINTER), "Invalid pointer"},
    {static_cast<std::uint32_t>(E_ABORT), "Operation aborted"},
    {static_cast<std::uint32_t>(E_FAIL), "Unspecified error"},
    {static_cast<std::uint32_t>(E_UNEXPECTED), "Catastrophic failure"},
    {static_cast<std::uint32_t>(E_PENDING), "The data necessary to complete this operation is not yet available."},
    {static_cast<std::uint32_t>(DISP_E_UNKNOWNINTERFACE), "Unknown interface."},
    {static_cast<std::uint32_t>(DISP_E_MEMBERNOTFOUND), "Member not found."},
    {static_cast<std::uint32_t>(DISP_E_PARAMNOTFOUND), "Parameter not found."},
    {static_cast<std::uint32_t>(DISP_E_TYPEMISMATCH), "Type mismatch."},
    {static_cast<std::uint32_t>(DISP_E_UNKNOWNNAME), "Unknown name."},
    {static_cast<std::uint32_t>(DISP_E_NONAMEDARGS), "No named arguments."},
    {static_cast<std::uint32_t>(DISP_E_BADVARTYPE), "Bad variable type."},
    {static_cast<std::uint32_t>(DISP_E_EXCEPTION), "Exception occurred."},
    {static_cast<std::uint32_t>(DISP_E_OVERFLOW), "Out of present range."},
    {static_cast<std::uint32_t>(DISP_E_BADINDEX), "Invalid index."},
    {static_cast<std::uint32_t>(DISP_E_BADPARAMCOUNT), "Invalid number of parameters."},
    {static_cast<std::uint32_t>(DISP_E_PARAMNOTOPTIONAL), "Parameter not optional."},
    {static_cast<std::uint32_t>(TYPE_E_ELEMENTNOTFOUND), "Element not found."},
    {static_cast<std::uint32_t>(TYPE_E_LIBNOTREGISTERED), "Library not registered."},
    {static_cast<std::uint32_t>(CLASS_E_NOAGGREGATION), "Class does not support aggregation (or class object is remote)"},
    {static_cast<std::uint32_t>(CLASS_E_CLASSNOTAVAILABLE), "ClassFactory cannot supply requested class"},
    {static_cast<std::uint32_t>(REGDB_E_READREGDB), "Could not read key from registry"},
    {static_cast<std::uint32_t>(REGDB_E_WRITEREGDB), "Could not write key to registry"},
    {static_cast<std::uint32_t>(REGDB_E_CLASSNOTREG), "Class not registered"},
    {static_cast<std::uint32_t>(REGDB_E_IIDNOTREG), "Interface not registered"},
    {static_cast<std::uint32_t>(CONNECT_E_NOCONNECTION), "There is no connection for this connection ID"},
    {static_cast<std::uint32_t>(CONNECT_E_ADVISELIMIT), "This implementation's limit for advisory connections has been reached"},
    {static_cast<std::uint32_t>(CONNECT_E_CANNOTCONNECT), "Connection attempt failed"},
    {static_cast<std::uint32_t>(CONNECT_E_OVERRIDDEN), "Must use a derived interface to connect"},
    {static_cast<std::uint32_t>(CO_E_NOTINITIALIZED), "CoInitialize has not been called."},
    {static_cast<std::uint32_t>(CO_E_CLASSSTRING), "Invalid class string"},
    {static_cast<std::uint32_t>(CO_E_APPNOTFOUND), "Application not found"},
    {static_cast<std::uint32_t>(CO_E_OBJNOTREG), "Object is not registered"},
    {static_cast<std::uint32_t>(CO_E_OBJNOTCONNECTED), "Object is not connected to server"},
    {static_cast<std::uint32_t>(CO_E_SERVER_EXEC_FAILURE), "Server execution failed"},
    {static_cast<std::uint32_t>(CO_E_SERVER_STOPPING), "Object server is stopping when OLE service contacts it"},
    {static_cast<std::uint32_t>(CO_S_NOTALLINTERFACES), "Not all the requested interfaces were available"},
    {static_cast<std::uint32_t>(MK_E_UNAVAILABLE), "Operation unavailable"},
    {static_cast<std::uint32_t>(RPC_E_DISCONNECTED), "The object invoked has disconnected from its clients."},
    {static_cast<std::uint32_t>(RPC_E_TIMEOUT), "This operation returned because the timeout period expired."},
    {0x80090322u /* SEC_E_WRONG_PRINCIPAL */, "The target principal name is incorrect."},
    {static_cast<std::uint32_t>(RPC_E_TOO_LATE), "Security must be initialized before any interfaces are marshalled or unmarshalled. It cannot be changed once initialized."},
    {static_cast<std::uint32_t>(RPC_E_CALL_COMPLETE), "Call context cannot be accessed after call completed."},
    {static_cast<std::uint32_t>(RPC_E_WRONG_THREAD), "The application called an interface that was marshalled for a different thread."},
    {static_cast<std::uint32_t>(RPC_E_CALL_REJECTED), "Call was rejected by callee."},
    {static_cast<std::uint32_t>(STG_E_INVALIDFUNCTION), "Unable to perform requested operation."},
    {static_cast<std::uint32_t>(STG_E_FILENOTFOUND), "%1 could not be found."},
    {static_cast<std::uint32_t>(STG_E_ACCESSDENIED), "Access Denied."},
    {static_cast<std::uint32_t>(STG_E_READFAULT), "A disk error occurred during a read operation."},
    {static_cast<std::uint32_t>(STG_E_WRITEFAULT), "A disk error occurred during a write operation."},
};

// Built on first use, so a message can be registered from a static initialiser in another source
// file before this one's globals would be ready. It is a plain mutex, not a recursive one: code
// that holds it must not call win_error_message or win_register_message.
std::mutex& extra_lock() {
  static std::mutex m;
  return m;
}
// Hold extra_lock() for the whole time the map, or an iterator or reference into it, is in use,
// since another thread may be registering a message. Like the lock, the map is created on first
// use.
std::map<std::uint32_t, std::string>& extra() {
  static std::map<std::uint32_t, std::string> m;
  return m;
}

// Scans the constant table from the top and returns the first match, or null if the code is not
// there. Null is what sends win_error_message on to the registered messages, so a row's text
// should not be null. The cost grows with the table, which matters little for error reporting.
const char* lookup(std::uint32_t code) {
  for (const auto& e : kMessages)
    if (e.code == code) return e.text;
  return nullptr;
}

}  // namespace

// Returns the text exactly as stored: no line break or code number is added, and an insert such as
// %1 stays in place. An empty result means that no text was found or that an empty one was
// registered; the two look the same to the caller.
std::string win_error_message(std::uint32_t code) {
  // The constant table comes first, so a registered message cannot replace one of its texts.
  if (const char* t = lookup(code)) return t;
  {
    // The block ends the lock before the fallback below, which calls this function again and would
    // otherwise try to lock a mutex its own thread already holds.
    std::lock_guard<std::mutex> g(extra_lock());
    auto it = extra().find(code);
    // The string is copied while the lock is still held, so a later registration for the same code
    // cannot change what the caller got. A registered empty text also returns here and stops the
    // fallback.
    if (it != extra().end()) return it->second;
  }
  // Viewed as signed, a code with its top bit set is negative, which is what FAILED tests. Plain
  // Win32 codes are small positive numbers and do not pass.
  const auto hr = static_cast<HRESULT>(code);
  // The low 16 bits hold the wrapped Win32 code: 0x80070005 has facility 7 and low word 5, so
  // unless a text was registered for the full value it gives "Access is denied." The second call
  // cannot recurse further, because a value of at most 0xFFFF is never a failed HRESULT. It also
  // searches the registered messages, so text registered for a Win32 code serves the HRESULT that
  // wraps it.
  if (FAILED(hr) && HRESULT_FACILITY(hr) == FACILITY_WIN32)
    return win_error_message(HRESULT_CODE(hr));
  // Nothing is made up for an unknown code; a caller that wants to show the number must do so
  // itself.
  return {};
}

// Adds a message for a code the constant table lacks, or replaces one registered earlier. For a
// code that is in the table the entry is stored but never returned. Registering the full value of
// a wrapped Win32 HRESULT does take effect, since the map is searched before the fallback to the
// low word.
void win_register_message(std::uint32_t code, const char* text) {
  std::lock_guard<std::mutex> g(extra_lock());
  // The text is copied into the map, so the caller's buffer may go away afterwards. Null is stored
  // as an empty string, because building a std::string from a null pointer is undefined.
  // Operator[] creates a missing entry and overwrites an existing one, so the last registration
  // wins.
  extra()[code] = text ? text : "";
}
