// The check that every write through the kernel library's profile service
// runs first, shared by CPelmor's services and the entry service.
#ifndef PELMOR_WIN32_FILE_CAN_HOLD_H
#define PELMOR_WIN32_FILE_CAN_HOLD_H

namespace pelmor::win32 {

// Whether the service would store section, key and value in file unchanged:
// a file without a UTF-16 BOM is written in the ANSI code page, and the
// service silently puts '?' or a look-alike for what the code page lacks.
bool FileCanHold(const wchar_t *section, const wchar_t *key, const wchar_t *value,
                 const wchar_t *file);

} // namespace pelmor::win32

#endif // PELMOR_WIN32_FILE_CAN_HOLD_H
