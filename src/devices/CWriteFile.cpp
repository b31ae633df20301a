#include "devices/CWriteFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <utility>

#include "chart/EngineState.h"
#include "platform/kernel/Kernel.h"

namespace tarvex {

namespace {

bool FileExists(const std::string& name) {
  struct stat st {};
  return ::stat(name.c_str(), &st) == 0;
}

bool ValidFormat(std::uint8_t bits, std::uint8_t channels) {
  return (bits == 8 || bits == 16 || bits == 24) && (channels == 1 || channels == 2);
}

bool ValidRequest(std::uint32_t rate, std::uint8_t bits, std::uint8_t channels) {
  return rate != 0 && ValidFormat(bits, channels);
}

constexpr std::int64_t kSliceBytes = 15000;  // the slice clock is read once per this many bytes
constexpr std::uint64_t kSliceMs = 200;
// Counted frames between two full checks, which look at the disk writer's failure: a failed
// write stops the recording within this many frames, not a whole buffer later.
constexpr std::int64_t kFramesBetweenChecks = 256;

}  // namespace

CWriteFile::CWriteFile(std::string_view name, std::uint32_t rate, std::uint8_t bits,
                       std::uint8_t channels)
    : CFile(false) {
  m_OpenFlags = MMIO_ALLOCBUF | MMIO_CREATE | MMIO_WRITE;
  m_AdvanceFlags = MMIO_WRITE;
  Open(name, rate, bits, channels);
}

CWriteFile::~CWriteFile() {
  Finish();
  m_pBackupReader.reset();
  if (m_hFile) Close();
  delete m_pPrepared.exchange(nullptr, std::memory_order_acq_rel);
  while (NameLink* link = m_pOpenedNames) {
    m_pOpenedNames = link->next;
    delete link;
  }
}

void CWriteFile::Finish() {
  if (m_bFinished) return;
  m_bFinished = true;
  SetFastFrames(0);
  // A copy already running owns the file: let it finish before touching the buffer.
  WaitWhileRearranging();
  if (m_hFile) {
    m_Info.dwFlags |= MMIO_DIRTY;
    mmioSetInfo(m_hFile, &m_Info, 0);
  }
  if (Wrapped()) BeginRearrange(true);
  WaitWhileRearranging();
}

void CWriteFile::WaitWhileRearranging() {
  for (;;) {
    // Read before the checks: a copy's end or a detach after them changes it, and the wait below
    // then returns at once.
    const std::uint32_t wake = m_CopyWake.load(std::memory_order_acquire);
    if (!m_bRearranging.load(std::memory_order_acquire)) return;
    const bool ownCopy = Devices().CopiesWithoutWindow.load(std::memory_order_acquire) ||
                         m_bDetached.load(std::memory_order_acquire);
    if (ownCopy && CopyRunning()) RearrangeSlice();
    else m_CopyWake.wait(wake, std::memory_order_acquire);
  }
}

bool CWriteFile::Wrapped() const {
  return m_bLoop.load(std::memory_order_acquire) && Position() < DataLength();
}

// A key holds the rate above three bits of format: the sample's bytes (1 to 3, so that a key of
// a format is never 0) and the channels less one.
int CWriteFile::WriteKey(std::uint32_t rate, std::uint8_t bits, std::uint8_t channels) {
  if (!ValidFormat(bits, channels) || rate > CReadFile::kMaxSampleRate) return 0;
  return static_cast<int>(rate) << 3 | (bits / 8) << 1 | (channels - 1);
}

CWriteFile::WriteRequest CWriteFile::RequestOfKey(int key) {
  if (key <= 0) return {};
  return {static_cast<std::uint32_t>(key >> 3), static_cast<std::uint8_t>((key >> 1 & 3) * 8),
          static_cast<std::uint8_t>((key & 1) + 1)};
}

void CWriteFile::Open(std::string_view name, std::uint32_t rate, std::uint8_t bits,
                      std::uint8_t channels) {
  m_RequestedBits = bits;
  m_RequestedChannels = channels;
  m_RequestedRate = rate;
  m_bCanAppend.store(false, std::memory_order_release);
  m_bHold.store(false, std::memory_order_release);
  // A name too long for the field is no name, as the file's own name field holds it.
  const std::size_t length = name.size() < kFileNameLength ? name.size() : 0;
  std::memcpy(m_NewName, name.data(), length);
  m_NewName[length] = '\0';
  bool canAppend = false;
  bool askReplace = false;
  bool notRegular = false;
  // The name as the opener was asked for it: a name too long for the field is no name.
  const bool named = !name.empty() && name.size() < kFileNameLength;
  std::unique_ptr<CPreparedProbe> probe;
  if (named && std::strcmp(m_NewName, m_FileName) != 0) {
    m_bAppendAnswer.store(false, std::memory_order_release);
    m_bAskReplace.store(false, std::memory_order_release);
    // Looked at, and created when nothing was there, off this thread when the opener has it (made
    // for another format, it is made again in this one at the start); in place otherwise.
    std::unique_ptr<CPrepared> prepared = COpener::Take(&ProbePrepared, m_NewName, WriteKey(rate, bits, channels));
    if (!prepared) prepared = COpener::TakeAnyRate(&ProbePrepared, m_NewName);
    bool inPlace = false;
    if (!prepared) {
      prepared = COpener::Run(&ProbePrepared, m_NewName, 0);
      inPlace = true;
    }
    // A look that failed before it made a probe (out of memory) found nothing: the start makes
    // the file here, and its status tells when it cannot.
    if (dynamic_cast<CPreparedProbe*>(prepared.get()) == nullptr) {
      if (prepared && !inPlace) COpener::Dispose(std::move(prepared));
      prepared = std::make_unique<CPreparedProbe>();
      inPlace = true;
    }
    probe.reset(static_cast<CPreparedProbe*>(prepared.release()));
    probe->m_bInPlace = inPlace;
    m_ProbedBytes = probe->m_DataBytes;
    if (probe->m_bReadable) {
      canAppend = probe->m_Bits == bits && probe->m_Channels == channels;
      m_bHold.store(canAppend && rate != m_FileRate.load(std::memory_order_acquire),
                    std::memory_order_release);
    }
    // Only a regular file is ever written; anything else (a FIFO, a device) is refused. Another
    // file that exists (a text file, a WAV of another format) is never erased unasked.
    notRegular = probe->m_bExists && !probe->m_bRegular;
    askReplace = probe->m_bExists && probe->m_bRegular && !canAppend;
  } else if (name.empty()) {
    // The opener's empty look carries the current file away to be closed there.
    std::unique_ptr<CPrepared> carrier = COpener::Take(&ProbePrepared, "");
    if (dynamic_cast<CPreparedProbe*>(carrier.get()) != nullptr) probe.reset(static_cast<CPreparedProbe*>(carrier.release()));
    else COpener::Dispose(std::move(carrier));
  }
  bool chosenBefore = false;
  for (const NameLink* link = m_pOpenedNames; link != nullptr && !chosenBefore; link = link->next)
    chosenBefore = std::strcmp(link->name, m_NewName) == 0;
  if (named && !chosenBefore && !notRegular) {
    // The opener's link when it looked at the name; one made here otherwise (opening in place).
    NameLink* link = probe && probe->m_pName ? probe->m_pName.release() : new NameLink;
    std::memcpy(link->name, m_NewName, sizeof link->name);
    link->next = m_pOpenedNames;
    m_pOpenedNames = link;
  }
  // Published only now: from here on the GUI thread's answer may replace it.
  if (probe) DisposePrepared(m_pPrepared.exchange(probe.release(), std::memory_order_acq_rel));
  if (notRegular) {
    std::snprintf(m_ReplaceName, sizeof m_ReplaceName, "%s", m_NewName);
    m_bNotRegular.store(true, std::memory_order_release);
    return;
  }
  if (askReplace) {
    std::snprintf(m_ReplaceName, sizeof m_ReplaceName, "%s", m_NewName);
    m_bAskReplace.store(true, std::memory_order_release);
    return;
  }
  if (canAppend && chosenBefore) {
    // The file was chosen before and may hold what was recorded since: it keeps it, and
    // recording goes on after its last sample.
    m_bAppendAnswer.store(true, std::memory_order_release);
    m_bHold.store(false, std::memory_order_release);
    canAppend = false;
  }
  if (canAppend) {
    // The current file goes on until the component has asked the question.
    m_bCanAppend.store(true, std::memory_order_release);
    return;
  }
  if (m_bRearranging.load(std::memory_order_acquire)) {
    // The GUI thread's copy owns the file; the next frame after it starts the new name.
    m_bSwitchPending.store(true, std::memory_order_release);
    return;
  }
  if (Wrapped()) BeginRearrange(true);
  else Start();
}

std::unique_ptr<CPrepared> CWriteFile::ProbePrepared(const char* name, int key) {
  auto probe = std::make_unique<CPreparedProbe>();
  probe->m_pName = std::make_unique<NameLink>();
  std::snprintf(probe->m_pName->name, sizeof probe->m_pName->name, "%s", name);
  struct stat st {};
  if (::stat(name, &st) != 0) {
    if (key == 0 || errno != ENOENT) return probe;
    // Nothing there: made now, exclusively (what appeared meanwhile is looked at instead), and
    // open at its first sample for the engine to take over.
    const int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd >= 0) {
      struct stat made {};
      if (::fstat(fd, &made) == 0) probe->m_Made = {made.st_dev, made.st_ino};
      ::close(fd);
      const WriteRequest request = RequestOfKey(key);
      probe->m_bCreated = probe->m_File.CreateFile(name, request.rate, request.bits, request.channels).empty();
      // What could not be opened goes again; the engine's own attempt reports why.
      if (!probe->m_bCreated) ::unlink(name);
      return probe;
    }
    if (::stat(name, &st) != 0) return probe;
  }
  probe->m_bExists = true;
  probe->m_bRegular = S_ISREG(st.st_mode);
  if (!probe->m_bRegular) return probe;
  CReadFile reader;
  if (reader.Open(name).empty() && reader.ValidateFormat().empty()) {
    probe->m_bReadable = true;
    probe->m_Bits = reader.m_Format.wBitsPerSample;
    probe->m_Channels = reader.m_Format.nChannels;
    probe->m_DataBytes = reader.DataLength();
  }
  return probe;
}

std::string CWriteFile::CreateFile(const char* name, std::uint32_t rate, std::uint8_t bits,
                                   std::uint8_t channels) {
  m_RequestedRate = rate;
  m_RequestedBits = bits;
  m_RequestedChannels = channels;
  SetFormat();
  if (!SetFileName(name)) return "File name is too long.";
  SetDataLength(0);
  return CFile::Open();
}

bool CWriteFile::TakePreparedFile(bool wanted) {
  CPreparedProbe* prepared = m_pPrepared.exchange(nullptr, std::memory_order_acq_rel);
  if (prepared == nullptr) return false;
  const CWriteFile& file = prepared->m_File;
  // Made before the rate was known: the rate goes into its header when it starts.
  const bool rateLater = file.m_Format.nSamplesPerSec == 0;
  const bool fits = wanted && file.IsOpen() && std::strcmp(file.m_FileName, m_NewName) == 0 &&
                    (file.m_Format.nSamplesPerSec == m_RequestedRate || rateLater) &&
                    file.m_Format.wBitsPerSample == m_RequestedBits &&
                    file.m_Format.nChannels == m_RequestedChannels;
  if (!fits && file.IsOpen() && std::strcmp(file.m_FileName, m_NewName) == 0) {
    // Made for this name in another format (the settings moved on): the file is made again
    // here, so this handle goes now, the file staying.
    prepared->m_bCreated = false;
    prepared->m_File.Close();
  }
  if (!fits && (file.IsOpen() || !m_hFile)) {
    // Kept for a later start of the same name (an answer still to come), unless a newer one came.
    CPreparedProbe* none = nullptr;
    if (!m_pPrepared.compare_exchange_strong(none, prepared, std::memory_order_acq_rel)) DisposePrepared(prepared);
    return false;
  }
  // The file being replaced goes into its place, to be closed by the opener.
  const bool made = fits && prepared->m_bCreated;
  SwapOpenFile(prepared->m_File);
  std::swap(m_KeepAtClose, prepared->m_File.m_KeepAtClose);
  std::swap(m_bMadeHere, prepared->m_File.m_bMadeHere);
  m_bMadeHere = made;
  m_bWrapPending.store(false, std::memory_order_relaxed);
  m_bPatchFormat = fits && rateLater;
  prepared->m_bCreated = false;
  DisposePrepared(prepared);
  return fits;
}

void CWriteFile::DisposePrepared(CPreparedProbe* prepared) {
  // What opens in place (the offline renderer) closes in place, in the order of its frames.
  if (prepared != nullptr && prepared->m_bInPlace) delete prepared;
  else COpener::Dispose(std::unique_ptr<CPrepared>(prepared));
}

CPreparedProbe::CPreparedProbe() : m_File("", 0, 0, 0) {}

CPreparedProbe::~CPreparedProbe() {
  if (!m_bCreated || !m_File.IsOpen()) return;
  // Made for a change that never took it: nothing is left where nothing was.
  char name[CFile::kFileNameLength];
  std::memcpy(name, m_File.FileName(), sizeof name);
  m_File.Close();
  // Only the file made here: whatever was put at the name since (renamed away, made anew) stays.
  struct stat now {};
  if (::stat(name, &now) == 0 && now.st_dev == m_Made.first && now.st_ino == m_Made.second) ::unlink(name);
}

bool CWriteFile::SetAppend(bool append) {
  m_bAppendAnswer.store(append, std::memory_order_release);
  const bool rearrange = Wrapped();
  if (!append && !rearrange && ValidRequest(m_RequestedRate, m_RequestedBits, m_RequestedChannels)) {
    // Erased here, not by the engine at its next frame: it takes the file made ready.
    auto erased = std::make_unique<CPreparedProbe>();
    (void)erased->m_File.CreateFile(m_NewName, m_RequestedRate, m_RequestedBits, m_RequestedChannels);
    delete m_pPrepared.exchange(erased.release(), std::memory_order_acq_rel);
  }
  m_bCanAppend.store(false, std::memory_order_release);
  m_bHold.store(false, std::memory_order_release);
  m_bRearrangePending.store(rearrange, std::memory_order_release);
  m_bSwitchPending.store(!rearrange, std::memory_order_release);
  return !rearrange;
}

void CWriteFile::SetReplace(bool replace) {
  if (!m_bAskReplace.exchange(false, std::memory_order_acq_rel) || !replace) return;
  SetAppend(false);
}

void CWriteFile::Start() {
  const bool append = m_bAppendAnswer.exchange(false, std::memory_order_acq_rel);
  if (m_hFile) {
    m_Info.dwFlags |= MMIO_DIRTY;
    mmioSetInfo(m_hFile, &m_Info, 0);
  }
  // The file made off this thread for the new name comes in and the current one goes out to be
  // closed there; without one, the current file is closed and the new one made here.
  const bool prepared =
      TakePreparedFile(!append && ValidRequest(m_RequestedRate, m_RequestedBits, m_RequestedChannels));
  if (!prepared && m_hFile) Close();
  if (!prepared) SetFileName(m_NewName);
  m_bWriteFailed.store(false, std::memory_order_release);
  m_bWrapPending.store(false, std::memory_order_relaxed);
  m_bHasName.store(m_FileName[0] != '\0', std::memory_order_release);
  m_FileRate.store(m_RequestedRate, std::memory_order_release);
  m_Channels.store(m_RequestedChannels, std::memory_order_release);
  m_FileBytesPerSample.store(m_RequestedBits / 8, std::memory_order_release);
  m_Offset8 = m_RequestedBits == 8 ? 128 : 0;
  SetFormat();
  if (m_FileName[0] == '\0') {
    m_Status.store(kOff, std::memory_order_release);
    return;
  }
  SetDataLength(0);
  SetPosition(0);
  // A format no reader accepts is never created; like a failed open, nothing is written.
  if (!ValidRequest(m_RequestedRate, m_RequestedBits, m_RequestedChannels)) {
    UpdateStatus();
    return;
  }
  if (append) {
    BeginRearrange(false);
  } else {
    if (!prepared) OpenNewFile();
    if (prepared && m_bPatchFormat) PatchFormat();
    UpdateStatus();
  }
}

void CWriteFile::OpenNewFile() {
  struct stat st {};
  const bool existed = ::lstat(m_FileName, &st) == 0;
  m_bMadeHere = false;
  if (CFile::Open().empty()) {
    m_bMadeHere = !existed;
    return;
  }
  // A file this recording made and could not even give its header (a full disk) is not left
  // behind: an empty file of the name would be refused by the next recording as no WAV file.
  if (!existed && ::lstat(m_FileName, &st) == 0 && S_ISREG(st.st_mode)) ::unlink(m_FileName);
  // Shown as a later failed write is: the recording stops with the system's reason.
  std::memcpy(m_FailedName, m_FileName, sizeof m_FailedName);
  m_bWriteFailed.store(true, std::memory_order_release);
  m_WriteErrno.store(m_OpenErrno != 0 ? m_OpenErrno : EIO, std::memory_order_release);
}

void CWriteFile::PatchFormat() {
  m_bPatchFormat = false;
  std::uint8_t raw[CPcmFormat::kSize];
  m_Format.Encode(raw);
  // The format chunk this writer makes follows the RIFF header and its own: 12 bytes on.
  if (mmioWriteBehindAt(m_hFile, m_RiffChunk.dwDataOffset + 12, raw, CPcmFormat::kSize) != MMSYSERR_NOERROR)
    WriteFailed();
}

void CWriteFile::SetFormat() {
  m_Format.wFormatTag = 1;
  m_Format.nChannels = m_RequestedChannels;
  m_Format.nSamplesPerSec = m_RequestedRate;
  m_Format.wBitsPerSample = m_RequestedBits;
  m_Format.nBlockAlign = static_cast<std::uint16_t>(m_RequestedChannels * m_RequestedBits / 8);
  m_Format.nAvgBytesPerSec = m_Format.nBlockAlign * m_RequestedRate;
}

void CWriteFile::UpdateStatus() {
  const Status status = !m_bHasName.load(std::memory_order_acquire) ? kOff
                        : m_bHold.load(std::memory_order_acquire)   ? kHold
                                                                    : kRecording;
  m_Status.store(status, std::memory_order_release);
}

void CWriteFile::SetPaused(bool paused) {
  m_bHold.store(paused, std::memory_order_release);
  if (!CopyRunning()) UpdateStatus();
}

void CWriteFile::WriteFrameChecked(float left, float right) {
  SetFastFrames(0);
  // While a copy runs the GUI thread owns the file: the frame is dropped and pending switches wait.
  if (m_bRearranging.load(std::memory_order_acquire)) return;
  // A plain load first: the exchange (a locked operation) only when a flag is set.
  if (m_bRearrangePending.load(std::memory_order_acquire) &&
      m_bRearrangePending.exchange(false, std::memory_order_acq_rel))
    BeginRearrange(true);
  else if (m_bSwitchPending.load(std::memory_order_acquire) &&
           m_bSwitchPending.exchange(false, std::memory_order_acq_rel))
    Start();
  if (m_bRearranging.load(std::memory_order_acquire) || m_FileName[0] == '\0') return;
  // A block the disk writer failed to write is found here, by its flag (no system call).
  if (m_hFile && !m_bWriteFailed.load(std::memory_order_relaxed) && mmioFailedSize(m_hFile) >= 0) WriteFailed();
  PutFrame(left, right);
}

// The frame's samples are encoded together and written with one call: the checks and the buffer
// advance run once per frame, and a buffer that cannot take the frame never gets half of it.
void CWriteFile::PutFrame(float left, float right) {
  m_CurrentFrame[0] = left;
  m_CurrentFrame[1] = right;
  if (m_bWrapPending.load(std::memory_order_relaxed)) {
    if (m_bWriteFailed.load(std::memory_order_acquire)) return;
    if (!HandOver()) return;
    m_bWrapPending.store(false, std::memory_order_relaxed);
    Seek(0);
  }
  const std::uint32_t before = Position();
  std::uint8_t bytes[6];
  int n = 0;
  if (m_Channels.load(std::memory_order_relaxed) == 1) {
    n = EncodeSample((left + right) * 0.5f, bytes);
  } else {
    n = EncodeSample(left, bytes);
    if (n > 0) n += EncodeSample(right, bytes + n);
  }
  if (n > 0) WriteBytes(bytes, n);
  if (Position() != before) CheckLimit();
  if (n > 0 && Position() == before + static_cast<std::uint32_t>(n)) CountFastFrames(n);
}

// The frames after the one just written (n bytes, the full checks passed and no limit reached)
// that fit the buffer and end before the length limit.
void CWriteFile::CountFastFrames(int n) {
  if (CopyRunning() || GetStatus() != kRecording) return;
  const std::int64_t frame = n;
  const std::int64_t inBuffer = (m_Info.pchEndWrite - m_Info.pchNext) / frame;
  const std::int64_t toLimit =
      (static_cast<std::int64_t>(m_Limit.limit) - std::int64_t{Position()} - 1) / frame;
  const std::int64_t frames = std::min({inBuffer, toLimit, kFramesBetweenChecks});
  SetFastFrames(frames > 0 ? static_cast<std::int32_t>(std::min<std::int64_t>(frames, INT32_MAX)) : 0);
  m_FastFormat = FastFormatOf(m_FileBytesPerSample.load(std::memory_order_relaxed),
                              m_Channels.load(std::memory_order_relaxed));
}

int CWriteFile::EncodeSample(float x, std::uint8_t* out) const {
  const double scaled = static_cast<double>(Clip(x)) * kSampleScale + m_Offset8 * 65536.0;
  const auto v = static_cast<std::uint32_t>(static_cast<std::int32_t>(scaled));
  const int bytes = m_FileBytesPerSample.load(std::memory_order_relaxed);
  if (bytes < 1 || bytes > 3) return 0;
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * (i + 3 - bytes)));
  return bytes;
}

void CWriteFile::WriteBytes(const std::uint8_t* bytes, int n) {
  if (n <= 0 || m_FileRate.load(std::memory_order_relaxed) == 0 || !InDataChunk() ||
      m_FileName[0] == '\0' || m_bWriteFailed.load(std::memory_order_acquire))
    return;
  if (!CopyRunning()) {
    const std::uint8_t status = GetStatus();
    if (m_bHold.load(std::memory_order_acquire) || status == kEndOfFile || status == kOff ||
        status == kHold)
      return;
  }
  if (m_Info.pchEndWrite - m_Info.pchNext < n && !HandOver()) return;
  // A frame is at most six bytes: copied in place rather than through a library call.
  if (n <= 6) {
    for (int i = 0; i < n; ++i) m_Info.pchNext[i] = bytes[i];
  } else {
    std::memcpy(m_Info.pchNext, bytes, static_cast<std::size_t>(n));
  }
  m_Info.pchNext += n;
  const std::uint32_t position = Position() + static_cast<std::uint32_t>(n);
  SetPosition(position);
  if (position > DataLength()) SetDataLength(position);
}

bool CWriteFile::HandOver(bool countDrop) {
  SetFastFrames(0);
  m_Info.dwFlags |= MMIO_DIRTY;
  // Off the real-time engine (the offline renderer, the GUI thread's copy) the writer writes the
  // buffer itself: nothing is dropped, and a failed write stops the recording at the buffer that
  // failed.
  const bool live = !CopyRunning() && EngineState().m_bRealTime.load(std::memory_order_acquire);
  const MMRESULT r = mmioAdvance(m_hFile, &m_Info, live ? MMIO_WRITE : MMIO_WRITE | MMIO_INPLACE);
  if (r == MMSYSERR_NOERROR) return true;
  // The live engine never waits for the disk: the frame is lost and counted.
  if (r == MMIOERR_BEHIND) {
    if (countDrop) CountDroppedFrame();
    return false;
  }
  WriteFailed();
  return false;
}

void CWriteFile::CountDroppedFrame() {
  if (m_DroppedFrames.load(std::memory_order_relaxed) == 0) std::memcpy(m_DropName, m_FileName, sizeof m_DropName);
  m_DroppedFrames.fetch_add(1, std::memory_order_release);
}

void CWriteFile::WriteFailed() {
  SetFastFrames(0);
  const int err = mmioLastWriteErrno(m_hFile);
  // The disk writer's size of the file when its write failed; a file written in place drops
  // what it could not write here.
  std::int64_t onDisk = mmioFailedSize(m_hFile);
  if (onDisk < 0) onDisk = mmioDropUnwritten(m_hFile);
  const std::int64_t dataStart = m_SubChunk.dwDataOffset;
  // The file's own format: a file given away to be closed keeps it, not the writer's counts.
  const std::int64_t frame = std::int64_t{m_Format.nChannels} * (m_Format.wBitsPerSample / 8);
  std::int64_t keep = std::min<std::int64_t>(onDisk - dataStart, DataLength());
  if (frame > 0) keep -= keep % frame;
  // An even length needs no pad byte, which could not be added to a full disk.
  if (keep % 2 != 0) keep -= frame;
  keep = std::max<std::int64_t>(keep, 0);
  m_KeepAtClose = keep;
  m_bWrapPending.store(false, std::memory_order_relaxed);
  SetDataLength(static_cast<std::uint32_t>(keep));
  SetPosition(static_cast<std::uint32_t>(keep));
  m_bWriteFailed.store(true, std::memory_order_release);
  std::memcpy(m_FailedName, m_FileName, sizeof m_FailedName);
  m_WriteErrno.store(err != 0 ? err : EIO, std::memory_order_release);
}

std::string CWriteFile::Close() {
  // A write that failed after the last hand-over is found here.
  if (m_KeepAtClose < 0 && m_hFile && InDataChunk() && mmioWaitWritten(m_hFile) != MMSYSERR_NOERROR) WriteFailed();
  if (m_KeepAtClose >= 0 && m_hFile) {
    const std::int64_t end = m_SubChunk.dwDataOffset + m_KeepAtClose;
    mmioDropUnwritten(m_hFile);
    mmioTruncate(m_hFile, end);
    mmioSeek(m_hFile, end, SEEK_SET);
    mmioGetInfo(m_hFile, &m_Info, 0);
  }
  // A file this recording made that keeps no frame after a failed write goes again.
  const bool remove = m_KeepAtClose == 0 && m_bMadeHere && m_hFile;
  char name[kFileNameLength];
  std::memcpy(name, m_FileName, sizeof name);
  m_KeepAtClose = -1;
  m_bMadeHere = false;
  std::string text = CFile::Close();
  if (remove) ::unlink(name);
  return text;
}

void CWriteFile::CheckLimit() {
  if (CopyRunning()) return;
  const std::uint64_t frame = std::uint64_t{m_Channels.load(std::memory_order_relaxed)} *
                              m_FileBytesPerSample.load(std::memory_order_relaxed);
  if (frame == 0) return;
  const std::uint32_t rate = m_FileRate.load(std::memory_order_relaxed);
  const float seconds = m_MaximumLength.load(std::memory_order_acquire);
  // Worked out again only when one of its inputs has changed: frames are the hot path.
  LimitCache& c = m_Limit;
  if (c.rate != rate || c.seconds != seconds || c.frame != frame || c.maxData != m_MaxDataLength) {
    std::uint64_t limit = m_MaxDataLength;
    if (seconds > 0.0f) {
      const double bytes = static_cast<double>(rate) * seconds * static_cast<double>(frame);
      if (bytes < static_cast<double>(limit)) limit = static_cast<std::uint64_t>(bytes);
    }
    // Whole frames only: a stereo file never ends on half a frame or swaps channels after a wrap.
    limit -= limit % frame;
    if (limit < frame) limit = frame;
    c = LimitCache{rate, seconds, frame, m_MaxDataLength, limit};
  }
  if (Position() < c.limit) return;
  m_Info.dwFlags |= MMIO_DIRTY;
  mmioSetInfo(m_hFile, &m_Info, 0);
  if (!m_bLoop.load(std::memory_order_acquire)) return m_Status.store(kEndOfFile, std::memory_order_release);
  // The buffer goes to the disk writer first, so that the seek has nothing left to hand over.
  const bool handedOver = HandOver(false);
  m_bWrapPending.store(!handedOver, std::memory_order_relaxed);
  if (handedOver) Seek(0);
}

std::string CWriteFile::MakeBackupName(const std::string& name) {
  const std::size_t slash = name.find_last_of('/');
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  std::size_t dot = std::string::npos;
  for (std::size_t i = base; i + 4 <= name.size(); ++i) {
    if (name[i] == '.' && (name[i + 1] | 0x20) == 'w' && (name[i + 2] | 0x20) == 'a' &&
        (name[i + 3] | 0x20) == 'v')
      dot = i;
  }
  if (dot == std::string::npos) return name + "_bak.wav";
  return name.substr(0, dot) + "_bak.wav";
}

void CWriteFile::BeginRearrange(bool rearrangement) {
  SetFastFrames(0);
  m_bRearranging.store(true, std::memory_order_release);
  // What the copy will show, known without the file: the wrapped data, or the probed old file.
  m_StatusBeforeCopy = m_Status.load(std::memory_order_relaxed);
  m_Status.store(rearrangement ? kRearranging : kBackingUp, std::memory_order_release);
  m_CopyProgress.store(0, std::memory_order_release);
  m_CopyTotal.store(rearrangement ? DataLength() : m_ProbedBytes, std::memory_order_release);
  m_PendingMove.store(rearrangement ? Move::kRearrange : Move::kBackup, std::memory_order_release);
  m_bCopyRunning.store(true, std::memory_order_release);
}

bool CWriteFile::PrepareCopy(bool rearrangement) {
  if (rearrangement) {
    if (m_hFile) {
      m_Info.dwFlags |= MMIO_DIRTY;
      mmioSetInfo(m_hFile, &m_Info, 0);
    }
    // Leaving the chunks from the end of the file records the whole data, not just up to the
    // write position inside it; the buffers the engine handed over go to the disk first, so
    // that the seek finds a free one.
    mmioWaitWritten(m_hFile);
    if (mmioSeek(m_hFile, 0, SEEK_END) == -1) return false;
  }
  if (m_hFile) Close();
  m_BackupName = MakeBackupName(m_FileName);
  if (FileExists(m_BackupName) && ::unlink(m_BackupName.c_str()) != 0) return false;
  if (::rename(m_FileName, m_BackupName.c_str()) != 0) return false;
  auto reader = std::make_unique<CReadFile>();
  reader->m_bLoop.store(true, std::memory_order_release);
  // The copy walks the backup block by block: only a whole, consistent format is copied.
  if (!reader->Open(m_BackupName).empty() || !reader->ValidateFormat().empty() ||
      reader->m_Format.nBlockAlign != reader->m_Format.nChannels * reader->m_Format.wBitsPerSample / 8)
    return false;
  if (Position() != 0) reader->Seek(Position());
  m_Format = reader->m_Format;
  m_FileRate.store(m_Format.nSamplesPerSec, std::memory_order_release);
  m_Channels.store(static_cast<std::uint8_t>(m_Format.nChannels), std::memory_order_release);
  m_FileBytesPerSample.store(static_cast<std::uint8_t>(m_Format.wBitsPerSample / 8), std::memory_order_release);
  m_Offset8 = m_Format.wBitsPerSample == 8 ? 128 : 0;
  if (!CFile::Open().empty()) return false;
  // The copy is never cut by the length limit (the next setting reaction sets it again).
  SetMaximumLength(0.0f);
  if (mmioGetInfo(m_hFile, &m_Info, 0) != MMSYSERR_NOERROR) return false;
  m_Status.store(rearrangement ? kRearranging : kBackingUp, std::memory_order_release);
  m_CopyProgress.store(0, std::memory_order_release);
  reader->EnterChunk(kData);
  m_CopyTotal.store(reader->DataLength(), std::memory_order_release);
  m_pBackupReader = std::move(reader);
  return true;
}

void CWriteFile::GiveUpRearrange() {
  if (m_hFile) Close();
  m_pBackupReader.reset();
  m_CopyTotal.store(0, std::memory_order_release);
  m_Status.store(m_StatusBeforeCopy, std::memory_order_release);
  m_bCopyRunning.store(false, std::memory_order_release);
  m_bRearranging.store(false, std::memory_order_release);
  WakeCopyWaiter();
}

std::string CWriteFile::RearrangeSlice() {
  if (!CopyRunning()) return "";
  const Move move = m_PendingMove.exchange(Move::kNone, std::memory_order_acq_rel);
  if (move != Move::kNone && !PrepareCopy(move == Move::kRearrange)) {
    GiveUpRearrange();
    return "";
  }
  if (!m_pBackupReader) return "";
  CReadFile& reader = *m_pBackupReader;
  const int block = reader.m_Format.nBlockAlign;
  const std::uint64_t start = GetTickCount64();
  std::int64_t progress = m_CopyProgress.load(std::memory_order_relaxed);
  const std::int64_t total = m_CopyTotal.load(std::memory_order_relaxed);
  while (progress < total) {
    const bool deliver = !reader.m_bPaused.load(std::memory_order_relaxed) &&
                         reader.FileName()[0] != '\0' && reader.m_Format.nSamplesPerSec != 0 &&
                         reader.Position() < reader.DataLength() && reader.InDataChunk() &&
                         reader.m_Info.pchEndRead - reader.m_Info.pchNext >= block;
    if (deliver) WriteBytes(reader.m_Info.pchNext, block);
    reader.SkipBytes(block);
    progress += block;
    m_CopyProgress.store(progress, std::memory_order_release);
    if (progress % kSliceBytes == 0 && GetTickCount64() - start > kSliceMs) return "";
  }
  EndRearrange();
  return "";
}

void CWriteFile::EndRearrange() {
  m_bCopyRunning.store(false, std::memory_order_release);
  m_CopyProgress.store(0, std::memory_order_release);
  m_pBackupReader.reset();
  // The buffer is written out before the file goes back to the processing thread.
  m_Info.dwFlags |= MMIO_DIRTY;
  mmioSetInfo(m_hFile, &m_Info, 0);
  mmioAdvance(m_hFile, &m_Info, MMIO_WRITE);
  const bool wasRearrangement = GetStatus() == kRearranging;
  UpdateStatus();
  if (wasRearrangement) m_bSwitchPending.store(true, std::memory_order_release);
  m_bRearranging.store(false, std::memory_order_release);
  WakeCopyWaiter();
}

float CWriteFile::GetPositionSeconds() const {
  const double perSecond = double(m_Channels.load(std::memory_order_acquire)) *
                           m_FileRate.load(std::memory_order_acquire) *
                           m_FileBytesPerSample.load(std::memory_order_acquire);
  if (!m_bHasName.load(std::memory_order_acquire) || perSecond == 0.0) return -1.0f;
  const std::int64_t progress = m_CopyProgress.load(std::memory_order_acquire);
  const double bytes = progress != 0 ? double(progress) : double(Position());
  return static_cast<float>(bytes / perSecond);
}

float CWriteFile::GetLengthSeconds() const {
  const double perSecond = double(m_Channels.load(std::memory_order_acquire)) *
                           m_FileRate.load(std::memory_order_acquire) *
                           m_FileBytesPerSample.load(std::memory_order_acquire);
  const std::uint8_t status = GetStatus();
  // A copy's file is opened by the copy's first slice: its total is shown before.
  const bool copy = status == kRearranging || status == kBackingUp;
  if ((!IsOpen() && !copy) || !m_bHasName.load(std::memory_order_acquire) || perSecond == 0.0) return -1.0f;
  const double bytes = copy
                           ? double(m_CopyTotal.load(std::memory_order_acquire))
                           : double(DataLength());
  return static_cast<float>(bytes / perSecond);
}

std::string CWriteFile::WriteFormat() {
  std::uint8_t raw[CPcmFormat::kSize];
  m_Format.Encode(raw);
  if (mmioWrite(m_hFile, raw, CPcmFormat::kSize) < CPcmFormat::kSize) m_ErrorText = " Cannot write format. ";
  return m_ErrorText;
}

std::string CWriteFile::EnterSubChunk() {
  m_SubChunk.cksize = 0;
  return MmioErrorText(mmioCreateChunk(m_hFile, &m_SubChunk, 0));
}

std::string CWriteFile::EnterRiff() {
  m_RiffChunk.cksize = 0;
  return MmioErrorText(mmioCreateChunk(m_hFile, &m_RiffChunk, MMIO_CREATERIFF));
}

}  // namespace tarvex
