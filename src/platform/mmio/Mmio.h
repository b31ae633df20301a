#pragma once
// Buffered RIFF file access over POSIX files (64-bit offsets): open, find or create a chunk, leave
// a chunk with its size written, read, write, seek, and direct access to the file's I/O buffer.
// Every chunk found is bounded by its parent and by the end of the file.

#include <cstdint>
#include <cstdio>

#include "platform/kernel/MmResult.h"

namespace tarvex {

using FOURCC = std::uint32_t;
inline constexpr MMRESULT MMIOERR_BASE = 256;
inline constexpr MMRESULT MMIOERR_FILENOTFOUND = MMIOERR_BASE + 1;
inline constexpr MMRESULT MMIOERR_OUTOFMEMORY = MMIOERR_BASE + 2;
inline constexpr MMRESULT MMIOERR_CANNOTOPEN = MMIOERR_BASE + 3;
inline constexpr MMRESULT MMIOERR_CANNOTCLOSE = MMIOERR_BASE + 4;
inline constexpr MMRESULT MMIOERR_CANNOTREAD = MMIOERR_BASE + 5;
inline constexpr MMRESULT MMIOERR_CANNOTWRITE = MMIOERR_BASE + 6;
inline constexpr MMRESULT MMIOERR_CANNOTSEEK = MMIOERR_BASE + 7;
inline constexpr MMRESULT MMIOERR_CANNOTEXPAND = MMIOERR_BASE + 8;
inline constexpr MMRESULT MMIOERR_CHUNKNOTFOUND = MMIOERR_BASE + 9;
inline constexpr MMRESULT MMIOERR_UNBUFFERED = MMIOERR_BASE + 10;
inline constexpr MMRESULT MMIOERR_PATHNOTFOUND = MMIOERR_BASE + 11;
inline constexpr MMRESULT MMIOERR_ACCESSDENIED = MMIOERR_BASE + 12;
inline constexpr MMRESULT MMIOERR_SHARINGVIOLATION = MMIOERR_BASE + 13;
inline constexpr MMRESULT MMIOERR_NETWORKERROR = MMIOERR_BASE + 14;
inline constexpr MMRESULT MMIOERR_TOOMANYOPENFILES = MMIOERR_BASE + 15;
inline constexpr MMRESULT MMIOERR_INVALIDFILE = MMIOERR_BASE + 16;
// A write-behind file's blocks are all still waiting for the disk: nothing was handed over.
inline constexpr MMRESULT MMIOERR_BEHIND = MMIOERR_BASE + 17;

// Open modes and options.
inline constexpr std::uint32_t MMIO_READ = 0x00000000;
inline constexpr std::uint32_t MMIO_WRITE = 0x00000001;
inline constexpr std::uint32_t MMIO_READWRITE = 0x00000002;
inline constexpr std::uint32_t MMIO_CREATE = 0x00001000;
inline constexpr std::uint32_t MMIO_ALLOCBUF = 0x00010000;
// Buffer-state flag: the caller changed bytes of the buffer, which must be written out.
inline constexpr std::uint32_t MMIO_DIRTY = 0x10000000;
// With MMIO_WRITE in mmioAdvance: the buffer is written by the calling thread even when the file
// writes behind (a writer that may wait for the disk gains nothing from handing it over).
inline constexpr std::uint32_t MMIO_INPLACE = 0x20000000;
// Chunk search and creation.
inline constexpr std::uint32_t MMIO_FINDCHUNK = 0x0010;
inline constexpr std::uint32_t MMIO_FINDRIFF = 0x0020;
inline constexpr std::uint32_t MMIO_FINDLIST = 0x0040;
inline constexpr std::uint32_t MMIO_CREATERIFF = 0x0020;
inline constexpr std::uint32_t MMIO_CREATELIST = 0x0040;

// The buffer size of a file opened with MMIO_ALLOCBUF until mmioSetBuffer changes it.
inline constexpr long kMmioDefaultBuffer = 8192;

constexpr FOURCC MakeFourCC(char a, char b, char c, char d) {
  return static_cast<FOURCC>(static_cast<unsigned char>(a)) |
         static_cast<FOURCC>(static_cast<unsigned char>(b)) << 8 |
         static_cast<FOURCC>(static_cast<unsigned char>(c)) << 16 |
         static_cast<FOURCC>(static_cast<unsigned char>(d)) << 24;
}

// One chunk: its id, size, form type (RIFF and LIST) and where its data starts.
struct MMCKINFO {
  FOURCC ckid = 0;
  std::uint32_t cksize = 0;
  FOURCC fccType = 0;
  std::int64_t dwDataOffset = 0;  // file offset of the data (of the form type for RIFF and LIST)
  std::uint32_t dwFlags = 0;      // MMIO_DIRTY: created here; leaving it writes its size
};

// The buffer state handed out for direct access (mmioGetInfo) and taken back (mmioSetInfo,
// mmioAdvance). Bytes from pchNext up to pchEndRead are file data; a writer may store up to
// pchEndWrite and sets MMIO_DIRTY in dwFlags.
struct MMIOINFO {
  std::uint32_t dwFlags = 0;
  MMRESULT wErrorRet = 0;  // why mmioOpen failed
  std::uint8_t* pchBuffer = nullptr;
  std::uint8_t* pchNext = nullptr;
  std::uint8_t* pchEndRead = nullptr;
  std::uint8_t* pchEndWrite = nullptr;
  std::int64_t lBufOffset = 0;   // file offset of pchBuffer
  std::int64_t lDiskOffset = 0;  // file offset of the end of the buffer's valid bytes
};

class TMmioFile;
using HMMIO = TMmioFile*;

// Every function below is for one thread at a time per handle (the handle may pass between
// threads when handed over with a release and acquire); a null handle gives
// MMSYSERR_INVALHANDLE (or -1).

// Opens name (MMIO_READ, MMIO_WRITE or MMIO_READWRITE, with MMIO_CREATE to create or truncate and
// MMIO_ALLOCBUF for a buffer). Only a regular file opens: a FIFO or device fails at once with
// MMIOERR_INVALIDFILE. MMIO_CREATE makes a new file only where no name lies (never through a
// symbolic link) and erases a file that exists. Null on failure, with the reason in
// info->wErrorRet when given (and errno kept when the system refused the open).
HMMIO mmioOpen(const char* name, MMIOINFO* info, std::uint32_t flags);
// Writes out the buffer (after the write-behind blocks, waited for) and closes; the handle is
// gone whatever the result.
MMRESULT mmioClose(HMMIO h, std::uint32_t flags = 0);
// Bytes read (0 at the end of the file) or -1.
long mmioRead(HMMIO h, void* dst, long count);
// Bytes written or -1.
long mmioWrite(HMMIO h, const void* src, long count);
// The new file position or -1. origin: SEEK_SET, SEEK_CUR or SEEK_END.
std::int64_t mmioSeek(HMMIO h, std::int64_t offset, int origin);
// Finds a chunk from the current position (MMIO_FINDCHUNK by ckid, MMIO_FINDRIFF / MMIO_FINDLIST
// by fccType, else the chunk at the position) within parent, or the file when parent is null.
// Leaves the position at the chunk's data (after the form type of RIFF and LIST).
MMRESULT mmioDescend(HMMIO h, MMCKINFO* ck, const MMCKINFO* parent, std::uint32_t flags);
// Moves past the end of a chunk (and its pad byte). A created chunk first gets its size: the
// distance from its data start to the current position, and a pad byte when that is odd.
MMRESULT mmioAscend(HMMIO h, MMCKINFO* ck, std::uint32_t flags = 0);
// Writes a chunk header at the current position (MMIO_CREATERIFF / MMIO_CREATELIST with ck's
// form type) and leaves the position at its data.
MMRESULT mmioCreateChunk(HMMIO h, MMCKINFO* ck, std::uint32_t flags = 0);
// Gives the file a private buffer of size bytes (buffer must be null); size 0 unbuffers it.
MMRESULT mmioSetBuffer(HMMIO h, char* buffer, long size, std::uint32_t flags = 0);
// Takes the caller's buffer state back (when given), writes a dirty buffer out and restarts the
// buffer at the current position; filled from the file unless flags is MMIO_WRITE.
MMRESULT mmioAdvance(HMMIO h, MMIOINFO* info, std::uint32_t flags);
MMRESULT mmioGetInfo(HMMIO h, MMIOINFO* info, std::uint32_t flags = 0);
MMRESULT mmioSetInfo(HMMIO h, const MMIOINFO* info, std::uint32_t flags = 0);
// The errno of the handle's last failed write (ENOSPC, EFBIG, ...), or 0.
int mmioLastWriteErrno(HMMIO h);
// After a failed write: forgets the buffer's bytes that did not reach the file and restarts the
// buffer at the file's end on disk. Returns the file's size on disk, or -1.
std::int64_t mmioDropUnwritten(HMMIO h);
// Writes out the buffer and cuts the file to size bytes; the position stays, or moves to the new end.
MMRESULT mmioTruncate(HMMIO h, std::int64_t size);
// Write-behind: from now on a full buffer given back by mmioAdvance (MMIO_WRITE) or left by
// mmioSeek is handed to the process's disk-writing thread in one of blocks preallocated buffers,
// without a system call, a lock or an allocation: MMIOERR_BEHIND when every block still waits
// for the disk. A write that fails there shows as MMIOERR_CANNOTWRITE at the next hand-over
// (mmioLastWriteErrno and mmioFailedSize tell why and where); later blocks are dropped. Every
// other function waits first until the handle's blocks are on disk; so does the process's exit.
// Not while another thread uses the handle.
MMRESULT mmioSetWriteBehind(HMMIO h, int blocks);
// Hands count bytes (at most the buffer's size) to be written at offset, in order with the
// blocks before and after: a header patched without a system call. MMIOERR_BEHIND when no block
// is free; in place (a system call) for a file without write-behind.
MMRESULT mmioWriteBehindAt(HMMIO h, std::int64_t offset, const void* src, long count);
// Waits until every block handed over is on disk: MMIOERR_CANNOTWRITE when a write failed.
// Not on the audio path.
MMRESULT mmioWaitWritten(HMMIO h);
// When a write-behind write fails, the disk writer writes the size field at riffSizeAt (the RIFF
// chunk's; -1: none) and the one at dataSizeAt (the data chunk's, whose data follows it) for the
// whole frames of frameBytes that reached the disk: the file is whole while it stays open. Waits
// for the blocks handed over before (none, before the first hand-over).
void mmioSetFailureSizes(HMMIO h, std::int64_t riffSizeAt, std::int64_t dataSizeAt, int frameBytes);
// The file's size on disk when a write-behind write failed, or -1. Never blocks.
std::int64_t mmioFailedSize(HMMIO h);
// Tests: called by the disk-writing thread before it writes each block (null: none).
void mmioSetBlockWriteHook(void (*hook)());
// The first four characters of text, padded with blanks.
FOURCC mmioStringToFOURCC(const char* text, std::uint32_t flags = 0);

}  // namespace tarvex
