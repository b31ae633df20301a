#include "platform/mmio/Mmio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <semaphore>
#include <string>
#include <thread>

namespace tarvex {

namespace {

constexpr FOURCC kRiff = MakeFourCC('R', 'I', 'F', 'F');
constexpr FOURCC kList = MakeFourCC('L', 'I', 'S', 'T');

void PutU32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t GetU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Reads until count bytes or the end of the file; -1 on an error.
long PreadAll(int fd, std::uint8_t* dst, std::size_t count, std::int64_t offset) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(fd, dst + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<long>(done);
}

bool PwriteAll(int fd, const std::uint8_t* src, std::size_t count, std::int64_t offset) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pwrite(fd, src + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

MMRESULT OpenErrorCode(int err, const char* name) {
  switch (err) {
    case ENOENT: {
      // A missing folder is told apart from a missing file in a folder that exists.
      std::string folder(name);
      const auto slash = folder.find_last_of('/');
      folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : folder.substr(0, slash));
      struct stat st {};
      return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? MMIOERR_FILENOTFOUND
                                                                      : MMIOERR_PATHNOTFOUND;
    }
    case ENOTDIR: return MMIOERR_PATHNOTFOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return MMIOERR_ACCESSDENIED;
    case ETXTBSY: return MMIOERR_SHARINGVIOLATION;
    case EMFILE:
    case ENFILE: return MMIOERR_TOOMANYOPENFILES;
    case ENOMEM: return MMIOERR_OUTOFMEMORY;
    default: return MMIOERR_CANNOTOPEN;
  }
}

}  // namespace

struct WriteBlock;

namespace {

// The disk writer: one thread that writes the write-behind files' full buffers, so that the
// thread filling them (the live engine) never makes a system call. One for the process, because
// a file is handed from thread to thread with no owner at hand that outlives it; started on first
// use (again in a forked child, which has no copy of the parent's thread) and, at exit, joined
// once it has written every block queued. The queue is a lock-free stack taken whole and turned
// round, so each file's blocks are written in the order they were queued.
class CDiskWriter {
 public:
  CDiskWriter() = default;
  CDiskWriter(const CDiskWriter&) = delete;
  CDiskWriter& operator=(const CDiskWriter&) = delete;
  // Writes what is queued, then ends the thread. At exit (main's thread).
  ~CDiskWriter();
  // Starts the thread unless this process runs it. Not on the audio path.
  void EnsureRunning();
  // Queues a block; any thread, no lock, no allocation, no system call but the wake.
  void Queue(WriteBlock* block);
  // Waits until file has no block waiting. Not on the audio path.
  void Drain(const TMmioFile& file);
  std::atomic<void (*)()> m_BlockWriteHook{nullptr};  // tests: called before each block's write

 private:
  void Run();
  // Writes every block queued so far; false when nothing was queued.
  bool WriteTaken();
  static void WriteSizesOfFailed(const TMmioFile& file, std::int64_t onDisk);

  std::atomic<WriteBlock*> m_Queue{nullptr};
  std::counting_semaphore<> m_Wake{0};
  // Counts the blocks written: a drain waits on it rather than on its file's pending count, since
  // the writer must not touch a file once its last block is done (the owner may free it then).
  std::atomic<std::uint32_t> m_Written{0};
  std::atomic<bool> m_bStop{false};
  // Set once the thread has ended at exit: whoever queues a block after that writes it.
  std::atomic<bool> m_bJoined{false};
  std::mutex m_StartMutex;  // EnsureRunning and the destructor
  pid_t m_Pid = 0;          // the process whose thread m_Thread is
  std::thread m_Thread;
};

CDiskWriter& DiskWriter() {
  static CDiskWriter writer;
  return writer;
}

}  // namespace

// One buffer of a write-behind file: queued (set by the owner, cleared by the disk writer once
// its bytes are on disk or dropped), it belongs to the disk writer.
struct WriteBlock {
  TMmioFile* file = nullptr;
  std::unique_ptr<std::uint8_t[]> data;
  std::size_t length = 0;
  std::int64_t offset = 0;
  WriteBlock* next = nullptr;  // the disk writer's queue link
  std::atomic<bool> queued{false};
};

// An open file with its buffer. Bytes [0, max(endRead, dirtyEnd)) of the buffer hold the file's
// content from bufOffset on (dirty ones not yet written); next is the current position in it.
class TMmioFile {
 public:
  int fd = -1;
  std::unique_ptr<std::uint8_t[]> buf;
  std::size_t size = 0;
  std::int64_t bufOffset = 0;
  std::size_t next = 0;
  std::size_t endRead = 0;
  std::size_t dirtyEnd = 0;
  bool dirty = false;
  bool eof = false;  // the last fill reached the end of the file
  std::int64_t fileSize = 0;
  int lastErrno = 0;  // of the last failed write (the disk writer's: set before failed)
  // Write-behind: the blocks in turn, how many wait for the disk, and the disk writer's failure.
  std::unique_ptr<WriteBlock[]> blocks;
  int blockCount = 0;
  int nextBlock = 0;
  std::atomic<int> pending{0};
  std::atomic<bool> failed{false};
  std::atomic<std::int64_t> failedSize{-1};
  // Where the disk writer writes the RIFF and data sizes of the whole frames on disk when a
  // write fails (-1: nothing); set by the owner before blocks are handed over.
  std::int64_t riffSizeAt = -1;
  std::int64_t dataSizeAt = -1;
  std::int64_t frameBytes = 0;

  // Waits until every block handed over is on disk (or dropped after a failure).
  void Drain() const {
    if (pending.load(std::memory_order_acquire) != 0) DiskWriter().Drain(*this);
  }

  // Hands the dirty bytes to the disk writer in the next free block and restarts the buffer,
  // empty, at the position. No system call, lock or allocation.
  MMRESULT FlushBehind() {
    if (blockCount == 0) return Flush();
    if (dirty) {
      // The full buffer becomes the block's, the block's free one the buffer.
      const MMRESULT r = QueueAt(bufOffset, nullptr, dirtyEnd);
      if (r != MMSYSERR_NOERROR) return r;
      dirty = false;
    } else if (failed.load(std::memory_order_acquire)) {
      return MMIOERR_CANNOTWRITE;
    }
    Rebase(Pos());
    return MMSYSERR_NOERROR;
  }

  // Queues count bytes to be written at offset in the next free block: copied from src, or the
  // buffer's own first bytes when src is null (the buffer and the block then change places).
  MMRESULT QueueAt(std::int64_t offset, const std::uint8_t* src, std::size_t count) {
    if (failed.load(std::memory_order_acquire)) return MMIOERR_CANNOTWRITE;
    WriteBlock& block = blocks[nextBlock];
    if (block.queued.load(std::memory_order_acquire)) return MMIOERR_BEHIND;
    if (src != nullptr) std::memcpy(block.data.get(), src, count);
    else std::swap(block.data, buf);
    block.length = count;
    block.offset = offset;
    fileSize = std::max(fileSize, offset + static_cast<std::int64_t>(count));
    nextBlock = (nextBlock + 1) % blockCount;
    pending.fetch_add(1, std::memory_order_relaxed);
    block.queued.store(true, std::memory_order_relaxed);
    DiskWriter().Queue(&block);
    return MMSYSERR_NOERROR;
  }

  std::int64_t Pos() const { return bufOffset + static_cast<std::int64_t>(next); }
  std::int64_t End() const {
    return std::max(fileSize, dirty ? bufOffset + static_cast<std::int64_t>(dirtyEnd) : 0);
  }

  MMRESULT Flush() {
    if (blockCount != 0) {
      Drain();
      if (failed.load(std::memory_order_acquire)) return MMIOERR_CANNOTWRITE;
    }
    if (!dirty) return MMSYSERR_NOERROR;
    if (!PwriteAll(fd, buf.get(), dirtyEnd, bufOffset)) {
      lastErrno = errno != 0 ? errno : EIO;
      return MMIOERR_CANNOTWRITE;
    }
    fileSize = std::max(fileSize, bufOffset + static_cast<std::int64_t>(dirtyEnd));
    endRead = std::max(endRead, dirtyEnd);
    dirtyEnd = 0;
    dirty = false;
    return MMSYSERR_NOERROR;
  }

  // An empty buffer at pos; the buffer must have been flushed.
  void Rebase(std::int64_t pos) {
    bufOffset = pos;
    next = endRead = dirtyEnd = 0;
    eof = false;
  }

  // Reads the rest of the buffer from the file after its valid bytes.
  MMRESULT Fill() {
    Drain();
    const std::size_t want = size - endRead;
    if (want == 0) return MMSYSERR_NOERROR;
    const long n = PreadAll(fd, buf.get() + endRead, want, bufOffset + static_cast<long>(endRead));
    if (n < 0) return MMIOERR_CANNOTREAD;
    eof = static_cast<std::size_t>(n) < want;
    endRead += static_cast<std::size_t>(n);
    return MMSYSERR_NOERROR;
  }

  // behind: a dirty buffer goes to the disk writer (write-behind files).
  std::int64_t Seek(std::int64_t target, bool behind = false) {
    if (target < 0) return -1;
    if (!dirty && target >= bufOffset && target < bufOffset + static_cast<std::int64_t>(endRead)) {
      next = static_cast<std::size_t>(target - bufOffset);
      return target;
    }
    if ((behind ? FlushBehind() : Flush()) != MMSYSERR_NOERROR) return -1;
    Rebase(target);
    return target;
  }

  long Read(std::uint8_t* dst, long count) {
    if (count <= 0) return 0;
    Drain();
    if (Flush() != MMSYSERR_NOERROR) return -1;
    long total = 0;
    while (total < count) {
      if (size == 0) {
        const long n = PreadAll(fd, dst + total, static_cast<std::size_t>(count - total), bufOffset);
        if (n < 0) return -1;
        bufOffset += n;
        return total + n;
      }
      if (next < endRead) {
        const long k = std::min<long>(count - total, static_cast<long>(endRead - next));
        std::memcpy(dst + total, buf.get() + next, static_cast<std::size_t>(k));
        next += static_cast<std::size_t>(k);
        total += k;
        continue;
      }
      Rebase(Pos());
      if (Fill() != MMSYSERR_NOERROR) return -1;
      if (endRead == 0) break;
    }
    return total;
  }

  long Write(const std::uint8_t* src, long count) {
    if (count <= 0) return 0;
    long total = 0;
    while (total < count) {
      if (size == 0) {
        if (!PwriteAll(fd, src + total, static_cast<std::size_t>(count - total), bufOffset)) {
          lastErrno = errno != 0 ? errno : EIO;
          return -1;
        }
        bufOffset += count - total;
        fileSize = std::max(fileSize, bufOffset);
        return count;
      }
      if (next >= size) {
        if (Flush() != MMSYSERR_NOERROR) return -1;
        Rebase(Pos());
      }
      const long k = std::min<long>(count - total, static_cast<long>(size - next));
      std::memcpy(buf.get() + next, src + total, static_cast<std::size_t>(k));
      next += static_cast<std::size_t>(k);
      dirtyEnd = std::max(dirtyEnd, next);
      dirty = true;
      total += k;
    }
    return total;
  }

  // Takes back a buffer state handed out by GetInfo; a state of another buffer is ignored.
  void TakeInfo(const MMIOINFO& info) {
    if (info.pchBuffer != buf.get() || buf == nullptr) return;
    const auto index = reinterpret_cast<std::uintptr_t>(info.pchNext) -
                       reinterpret_cast<std::uintptr_t>(info.pchBuffer);
    if (info.pchNext < info.pchBuffer || index > size) return;
    next = static_cast<std::size_t>(index);
    if (info.dwFlags & MMIO_DIRTY) {
      dirty = true;
      dirtyEnd = std::max(dirtyEnd, next);
    }
  }

  void GiveInfo(MMIOINFO& info) const {
    info.pchBuffer = buf.get();
    info.pchNext = buf.get() + next;
    info.pchEndRead = buf.get() + std::max(endRead, dirtyEnd);
    info.pchEndWrite = buf.get() + size;
    info.lBufOffset = bufOffset;
    info.lDiskOffset = bufOffset + static_cast<std::int64_t>(endRead);
    info.dwFlags = dirty ? MMIO_DIRTY : 0;
  }
};

HMMIO mmioOpen(const char* name, MMIOINFO* info, std::uint32_t flags) {
  auto fail = [info](MMRESULT code) -> HMMIO {
    if (info) info->wErrorRet = code;
    return nullptr;
  };
  if (name == nullptr || *name == '\0') return fail(MMIOERR_FILENOTFOUND);
  const bool writable = (flags & (MMIO_WRITE | MMIO_READWRITE)) != 0;
  // Non-blocking, so that a FIFO or device named as a file cannot hang the caller in open; only
  // a regular file is then accepted.
  int oflags = (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK;
  int fd = -1;
  if (flags & MMIO_CREATE) {
    // A new file is made only where nothing lies, never through a symbolic link (a dangling one
    // would make its target somewhere else); a file that exists is erased, through a link too.
    fd = ::open(name, oflags | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    if (fd < 0 && errno == EEXIST) fd = ::open(name, oflags | O_TRUNC);
  } else {
    fd = ::open(name, oflags);
  }
  if (fd < 0) {
    // The caller may want the system's reason: errno is kept through the code's lookup.
    const int err = errno;
    const MMRESULT code = OpenErrorCode(err, name);
    errno = err;
    return fail(code);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return fail(MMIOERR_ACCESSDENIED);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(MMIOERR_INVALIDFILE);
  }
  auto file = std::unique_ptr<TMmioFile>(new (std::nothrow) TMmioFile);
  if (!file) {
    ::close(fd);
    return fail(MMIOERR_OUTOFMEMORY);
  }
  file->fd = fd;
  file->fileSize = st.st_size;
  if (flags & MMIO_ALLOCBUF) {
    file->buf.reset(new (std::nothrow) std::uint8_t[kMmioDefaultBuffer]());
    if (!file->buf) {
      ::close(fd);
      return fail(MMIOERR_OUTOFMEMORY);
    }
    file->size = kMmioDefaultBuffer;
  }
  if (info) {
    info->wErrorRet = MMSYSERR_NOERROR;
    file->GiveInfo(*info);
  }
  return file.release();
}

MMRESULT mmioClose(HMMIO h, std::uint32_t) {
  if (!h) return MMSYSERR_INVALHANDLE;
  std::unique_ptr<TMmioFile> file(h);
  MMRESULT result = file->Flush();
  file->Drain();
  if (::close(file->fd) != 0 && result == MMSYSERR_NOERROR) result = MMIOERR_CANNOTCLOSE;
  return result;
}

long mmioRead(HMMIO h, void* dst, long count) {
  return h ? h->Read(static_cast<std::uint8_t*>(dst), count) : -1;
}

long mmioWrite(HMMIO h, const void* src, long count) {
  return h ? h->Write(static_cast<const std::uint8_t*>(src), count) : -1;
}

std::int64_t mmioSeek(HMMIO h, std::int64_t offset, int origin) {
  if (!h) return -1;
  std::int64_t base = 0;
  if (origin == SEEK_CUR) base = h->Pos();
  else if (origin == SEEK_END) base = h->End();
  else if (origin != SEEK_SET) return -1;
  return h->Seek(base + offset, true);
}

MMRESULT mmioDescend(HMMIO h, MMCKINFO* ck, const MMCKINFO* parent, std::uint32_t flags) {
  if (!h || !ck) return MMSYSERR_INVALHANDLE;
  std::int64_t limit = h->End();
  if (parent) limit = std::min(limit, parent->dwDataOffset + static_cast<std::int64_t>(parent->cksize));
  std::int64_t pos = h->Pos();
  for (;;) {
    std::uint8_t header[12];
    if (pos + 8 > limit || h->Seek(pos) < 0 || h->Read(header, 8) != 8) return MMIOERR_CHUNKNOTFOUND;
    const FOURCC id = GetU32(header);
    const std::uint32_t size = GetU32(header + 4);
    const std::int64_t data = pos + 8;
    const bool isList = id == kRiff || id == kList;
    FOURCC type = 0;
    if (isList) {
      if (data + 4 > limit || h->Read(header + 8, 4) != 4) return MMIOERR_CHUNKNOTFOUND;
      type = GetU32(header + 8);
    }
    bool match = true;
    if (flags & MMIO_FINDCHUNK) match = id == ck->ckid;
    else if (flags & MMIO_FINDRIFF) match = id == kRiff && type == ck->fccType;
    else if (flags & MMIO_FINDLIST) match = id == kList && type == ck->fccType;
    if (match) {
      ck->ckid = id;
      ck->cksize = static_cast<std::uint32_t>(std::min<std::int64_t>(size, limit - data));
      ck->fccType = type;
      ck->dwDataOffset = data;
      ck->dwFlags = 0;
      return h->Seek(data + (isList ? 4 : 0)) < 0 ? MMIOERR_CANNOTSEEK : MMSYSERR_NOERROR;
    }
    pos = data + size + (size & 1);
  }
}

MMRESULT mmioAscend(HMMIO h, MMCKINFO* ck, std::uint32_t) {
  if (!h || !ck) return MMSYSERR_INVALHANDLE;
  if (ck->dwFlags & MMIO_DIRTY) {
    const std::int64_t end = h->Pos();
    const std::int64_t size = end - ck->dwDataOffset;
    if (size < 0 || size > 0xFFFFFFFFll) return MMIOERR_CANNOTWRITE;
    std::uint8_t field[4];
    PutU32(field, static_cast<std::uint32_t>(size));
    if (h->Seek(ck->dwDataOffset - 4) < 0 || h->Write(field, 4) != 4) return MMIOERR_CANNOTWRITE;
    ck->cksize = static_cast<std::uint32_t>(size);
    if (h->Seek(end) < 0) return MMIOERR_CANNOTSEEK;
    // An odd chunk is followed by a pad byte; a byte already there serves as one.
    if ((size & 1) && end >= h->End()) {
      const std::uint8_t pad = 0;
      if (h->Write(&pad, 1) != 1) return MMIOERR_CANNOTWRITE;
    }
    ck->dwFlags &= ~MMIO_DIRTY;
    if (h->Flush() != MMSYSERR_NOERROR) return MMIOERR_CANNOTWRITE;
  }
  const std::int64_t after = ck->dwDataOffset + ck->cksize + (ck->cksize & 1);
  return h->Seek(after) < 0 ? MMIOERR_CANNOTSEEK : MMSYSERR_NOERROR;
}

MMRESULT mmioCreateChunk(HMMIO h, MMCKINFO* ck, std::uint32_t flags) {
  if (!h || !ck) return MMSYSERR_INVALHANDLE;
  const bool isList = (flags & (MMIO_CREATERIFF | MMIO_CREATELIST)) != 0;
  if (flags & MMIO_CREATERIFF) ck->ckid = kRiff;
  else if (flags & MMIO_CREATELIST) ck->ckid = kList;
  std::uint8_t header[12];
  PutU32(header, ck->ckid);
  PutU32(header + 4, ck->cksize);
  PutU32(header + 8, ck->fccType);
  const std::int64_t pos = h->Pos();
  const long length = isList ? 12 : 8;
  if (h->Write(header, length) != length) return MMIOERR_CANNOTWRITE;
  ck->dwDataOffset = pos + 8;
  ck->dwFlags = MMIO_DIRTY;
  return MMSYSERR_NOERROR;
}

MMRESULT mmioSetBuffer(HMMIO h, char* buffer, long size, std::uint32_t) {
  if (!h) return MMSYSERR_INVALHANDLE;
  if (buffer != nullptr || size < 0) return MMIOERR_CANNOTEXPAND;
  if (h->Flush() != MMSYSERR_NOERROR) return MMIOERR_CANNOTWRITE;
  const std::int64_t pos = h->Pos();
  std::unique_ptr<std::uint8_t[]> fresh;
  if (size > 0) {
    fresh.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(size)]());
    if (!fresh) return MMIOERR_OUTOFMEMORY;
  }
  h->buf = std::move(fresh);
  h->size = static_cast<std::size_t>(size);
  // The blocks are of the old size: the file writes in place until write-behind is set again.
  h->blocks.reset();
  h->blockCount = 0;
  h->nextBlock = 0;
  h->Rebase(pos);
  return MMSYSERR_NOERROR;
}

MMRESULT mmioAdvance(HMMIO h, MMIOINFO* info, std::uint32_t flags) {
  if (!h) return MMSYSERR_INVALHANDLE;
  if (h->size == 0) return MMIOERR_UNBUFFERED;
  if (info) h->TakeInfo(*info);
  if (flags & MMIO_WRITE) {
    const MMRESULT r = (flags & MMIO_INPLACE) ? h->Flush() : h->FlushBehind();
    if (r != MMSYSERR_NOERROR) return r == MMIOERR_BEHIND ? r : MMIOERR_CANNOTWRITE;
    h->Rebase(h->Pos());
  } else {
    if (h->Flush() != MMSYSERR_NOERROR) return MMIOERR_CANNOTWRITE;
    // Keep the bytes not yet taken and fill the rest: a rewind of a short file that lies wholly
    // in the buffer costs no file access.
    if (h->next > 0) {
      const std::size_t keep = h->endRead > h->next ? h->endRead - h->next : 0;
      std::memmove(h->buf.get(), h->buf.get() + h->next, keep);
      h->bufOffset += static_cast<std::int64_t>(h->next);
      h->endRead = keep;
      h->next = 0;
    }
    if (!h->eof && h->Fill() != MMSYSERR_NOERROR) return MMIOERR_CANNOTREAD;
  }
  if (info) h->GiveInfo(*info);
  return MMSYSERR_NOERROR;
}

MMRESULT mmioGetInfo(HMMIO h, MMIOINFO* info, std::uint32_t) {
  if (!h || !info) return MMSYSERR_INVALHANDLE;
  if (h->size == 0) return MMIOERR_UNBUFFERED;
  h->GiveInfo(*info);
  return MMSYSERR_NOERROR;
}

MMRESULT mmioSetInfo(HMMIO h, const MMIOINFO* info, std::uint32_t) {
  if (!h || !info) return MMSYSERR_INVALHANDLE;
  h->TakeInfo(*info);
  return MMSYSERR_NOERROR;
}

int mmioLastWriteErrno(HMMIO h) { return h ? h->lastErrno : 0; }

std::int64_t mmioDropUnwritten(HMMIO h) {
  if (!h) return -1;
  h->Drain();
  h->failed.store(false, std::memory_order_relaxed);
  struct stat st {};
  if (::fstat(h->fd, &st) != 0) return -1;
  h->fileSize = st.st_size;
  h->dirty = false;
  h->Rebase(h->fileSize);
  return h->fileSize;
}

MMRESULT mmioTruncate(HMMIO h, std::int64_t size) {
  if (!h) return MMSYSERR_INVALHANDLE;
  if (size < 0 || h->Flush() != MMSYSERR_NOERROR) return MMIOERR_CANNOTWRITE;
  const std::int64_t pos = h->Pos();
  if (::ftruncate(h->fd, static_cast<off_t>(size)) != 0) {
    h->lastErrno = errno;
    return MMIOERR_CANNOTWRITE;
  }
  h->fileSize = size;
  h->Rebase(std::min(pos, size));
  return MMSYSERR_NOERROR;
}

MMRESULT mmioSetWriteBehind(HMMIO h, int blocks) {
  if (!h) return MMSYSERR_INVALHANDLE;
  if (h->size == 0 || blocks <= 0) return MMIOERR_UNBUFFERED;
  if (h->Flush() != MMSYSERR_NOERROR) return MMIOERR_CANNOTWRITE;
  auto made = std::unique_ptr<WriteBlock[]>(new (std::nothrow) WriteBlock[static_cast<std::size_t>(blocks)]);
  if (!made) return MMIOERR_OUTOFMEMORY;
  for (int i = 0; i < blocks; ++i) {
    made[i].file = h;
    made[i].data.reset(new (std::nothrow) std::uint8_t[h->size]());
    if (!made[i].data) return MMIOERR_OUTOFMEMORY;
  }
  DiskWriter().EnsureRunning();
  h->blocks = std::move(made);
  h->blockCount = blocks;
  h->nextBlock = 0;
  return MMSYSERR_NOERROR;
}

MMRESULT mmioWriteBehindAt(HMMIO h, std::int64_t offset, const void* src, long count) {
  if (!h) return MMSYSERR_INVALHANDLE;
  if (offset < 0 || count < 0 || static_cast<std::size_t>(count) > h->size) return MMIOERR_CANNOTWRITE;
  const auto* bytes = static_cast<const std::uint8_t*>(src);
  if (h->blockCount != 0) return h->QueueAt(offset, bytes, static_cast<std::size_t>(count));
  if (h->Flush() != MMSYSERR_NOERROR) return MMIOERR_CANNOTWRITE;
  if (!PwriteAll(h->fd, bytes, static_cast<std::size_t>(count), offset)) {
    h->lastErrno = errno != 0 ? errno : EIO;
    return MMIOERR_CANNOTWRITE;
  }
  h->fileSize = std::max(h->fileSize, offset + count);
  // Bytes of the buffer the write went over are read again.
  h->Rebase(h->Pos());
  return MMSYSERR_NOERROR;
}

MMRESULT mmioWaitWritten(HMMIO h) {
  if (!h) return MMSYSERR_INVALHANDLE;
  h->Drain();
  return h->failed.load(std::memory_order_acquire) ? MMIOERR_CANNOTWRITE : MMSYSERR_NOERROR;
}

void mmioSetFailureSizes(HMMIO h, std::int64_t riffSizeAt, std::int64_t dataSizeAt, int frameBytes) {
  if (!h) return;
  h->Drain();
  h->riffSizeAt = riffSizeAt;
  h->dataSizeAt = dataSizeAt;
  h->frameBytes = frameBytes;
}

std::int64_t mmioFailedSize(HMMIO h) {
  return h && h->failed.load(std::memory_order_acquire) ? h->failedSize.load(std::memory_order_relaxed) : -1;
}

namespace {

// Lets go of a forked child's copy of the parent's thread handle without a call on it: the thread
// record it names was the parent's thread's, and the child may have given it to a thread of its
// own, which a detach would detach. The handle is moved into storage never destroyed.
void DropParentsHandle(std::thread& thread) {
  alignas(std::thread) static unsigned char s_Dropped[sizeof(std::thread)];
  ::new (static_cast<void*>(s_Dropped)) std::thread(std::move(thread));
}

CDiskWriter::~CDiskWriter() {
  std::lock_guard<std::mutex> lock(m_StartMutex);
  if (!m_Thread.joinable()) return;
  if (m_Pid != ::getpid()) {
    DropParentsHandle(m_Thread);
    return;
  }
  m_bStop.store(true, std::memory_order_seq_cst);
  m_Wake.release();
  m_Thread.join();
  m_bJoined.store(true, std::memory_order_seq_cst);
  // A block queued between the thread's last look and the flag.
  WriteTaken();
}

void CDiskWriter::EnsureRunning() {
  std::lock_guard<std::mutex> lock(m_StartMutex);
  if (m_Pid == ::getpid()) return;
  // A forked child holds a copy of the parent's handle, not its thread: let go of, not joined.
  if (m_Thread.joinable()) DropParentsHandle(m_Thread);
  m_Pid = ::getpid();
  m_bStop.store(false, std::memory_order_relaxed);
  m_Thread = std::thread(&CDiskWriter::Run, this);
}

void CDiskWriter::Queue(WriteBlock* block) {
  block->next = m_Queue.load(std::memory_order_relaxed);
  while (!m_Queue.compare_exchange_weak(block->next, block, std::memory_order_seq_cst)) {
  }
  if (m_bJoined.load(std::memory_order_seq_cst)) WriteTaken();
  else m_Wake.release();
}

void CDiskWriter::Drain(const TMmioFile& file) {
  for (;;) {
    // Read before the count: a block finished after it changes it, so the wait cannot miss it.
    const std::uint32_t written = m_Written.load(std::memory_order_seq_cst);
    if (file.pending.load(std::memory_order_seq_cst) == 0) return;
    m_Written.wait(written, std::memory_order_seq_cst);
  }
}

// A recording stopped by a full disk keeps a playable file while it stays open: the sizes
// name the whole frames that reached the disk (an even count of bytes, so that no pad byte is
// missing). The size fields lie inside the file: writing them takes no new space.
void CDiskWriter::WriteSizesOfFailed(const TMmioFile& file, std::int64_t onDisk) {
  if (file.dataSizeAt < 0 || file.frameBytes <= 0 || onDisk < 0) return;
  const std::int64_t dataStart = file.dataSizeAt + 4;
  std::int64_t keep = std::max<std::int64_t>(onDisk - dataStart, 0);
  keep -= keep % file.frameBytes;
  if (keep % 2 != 0) keep -= file.frameBytes;
  keep = std::max<std::int64_t>(keep, 0);
  auto put = [&](std::int64_t at, std::int64_t value) {
    std::uint8_t word[4];
    for (int i = 0; i < 4; ++i) word[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i));
    (void)PwriteAll(file.fd, word, sizeof word, at);
  };
  put(file.dataSizeAt, keep);
  if (file.riffSizeAt >= 0) put(file.riffSizeAt, dataStart + keep - (file.riffSizeAt + 4));
}

void CDiskWriter::Run() {
  for (;;) {
    m_Wake.acquire();
    const bool wrote = WriteTaken();
    // Stops only once the queue was found empty after the stop was asked for.
    if (!wrote && m_bStop.load(std::memory_order_seq_cst)) return;
  }
}

bool CDiskWriter::WriteTaken() {
  WriteBlock* taken = m_Queue.exchange(nullptr, std::memory_order_seq_cst);
  if (taken == nullptr) return false;
  WriteBlock* fifo = nullptr;
  while (taken != nullptr) {
    WriteBlock* next = taken->next;
    taken->next = fifo;
    fifo = taken;
    taken = next;
  }
  while (fifo != nullptr) {
    WriteBlock* block = fifo;
    fifo = block->next;
    TMmioFile* file = block->file;
    if (auto hook = m_BlockWriteHook.load(std::memory_order_acquire)) hook();
    if (!file->failed.load(std::memory_order_acquire) &&
        !PwriteAll(file->fd, block->data.get(), block->length, block->offset)) {
      file->lastErrno = errno != 0 ? errno : EIO;
      struct stat st {};
      const std::int64_t onDisk = ::fstat(file->fd, &st) == 0 ? st.st_size : -1;
      file->failedSize.store(onDisk, std::memory_order_relaxed);
      WriteSizesOfFailed(*file, onDisk);
      file->failed.store(true, std::memory_order_release);
    }
    // The owner may reuse the block, or free the file once none is pending: nothing after.
    block->queued.store(false, std::memory_order_release);
    file->pending.fetch_sub(1, std::memory_order_seq_cst);
    m_Written.fetch_add(1, std::memory_order_seq_cst);
    m_Written.notify_all();
  }
  return true;
}

}  // namespace

void mmioSetBlockWriteHook(void (*hook)()) { DiskWriter().m_BlockWriteHook.store(hook, std::memory_order_release); }

FOURCC mmioStringToFOURCC(const char* text, std::uint32_t) {
  char c[4] = {' ', ' ', ' ', ' '};
  for (int i = 0; i < 4 && text && text[i]; ++i) c[i] = text[i];
  return MakeFourCC(c[0], c[1], c[2], c[3]);
}

}  // namespace tarvex
