#pragma once
// Version resources of program files: GetFileVersionInfoSizeW, GetFileVersionInfoW,
// VerQueryValueW. The PE parsing itself is vxplatform/pe_image.h.

#include "win/types.h"
#include "win/error.h"

#define VS_VERSION_INFO 1
#define VS_FFI_SIGNATURE 0xFEEF04BDu
#define VS_FFI_STRUCVERSION 0x00010000u
#define VS_FFI_FILEFLAGSMASK 0x0000003Fu
#define VOS_NT_WINDOWS32 0x00040004u
#define VFT_UNKNOWN 0x00000000u
#define VFT_APP 0x00000001u
#define VFT_DLL 0x00000002u

#define ERROR_RESOURCE_DATA_NOT_FOUND 1812L
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813L

struct VS_FIXEDFILEINFO {
  DWORD dwSignature;
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
};

// Bytes needed for the file's version information; 0 with the last error set when the file
// cannot be read (ERROR_FILE_NOT_FOUND...), is not a PE image (ERROR_BAD_EXE_FORMAT) or has
// no version resource (ERROR_RESOURCE_TYPE_NOT_FOUND). *handle is set to 0.
DWORD GetFileVersionInfoSizeW(LPCWSTR path, LPDWORD handle);
// Fills data with the version information. The buffer begins with the resource block as
// stored; it must hold the size GetFileVersionInfoSizeW gave (ERROR_INSUFFICIENT_BUFFER).
BOOL GetFileVersionInfoW(LPCWSTR path, DWORD handle, DWORD size, LPVOID data);
// "\" gives the VS_FIXEDFILEINFO (FALSE when the block has none); "\VarFileInfo\Translation"
// and other binary values give bytes; "\StringFileInfo\<lang-cp>\<name>" gives wide text and
// its length in characters. Keys are matched without case.
BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, UINT* length);
