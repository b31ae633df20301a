#include "platform/registry/TRegistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <cstdlib>

namespace tarvex {

namespace {

// Registry paths use backslashes and are case-insensitive; INI groups use '/'. Keys are kept as
// written, and lookups compare without case by finding the stored spelling first.
QString ToGroup(const std::string& key) {
  QString g = QString::fromStdString(key);
  g.replace('\\', '/');
  while (g.startsWith('/')) g.remove(0, 1);
  while (g.endsWith('/')) g.chop(1);
  return g;
}

// The INI file keeps one level of "group/value"; deeper keys are nested groups. A value name may
// contain characters the INI escaping handles itself.
}  // namespace

struct TRegistry::Impl {
  std::unique_ptr<QSettings> settings;
  QString group;  // the open key, empty when none
  bool open = false;

  // The stored spelling of a group path, matched component by component without case.
  QString Resolve(const QString& path) {
    settings->beginGroup(QString());
    QStringList parts = path.split('/', Qt::SkipEmptyParts);
    QString resolved;
    for (const QString& part : parts) {
      settings->beginGroup(resolved);
      const QStringList groups = settings->childGroups();
      settings->endGroup();
      QString found = part;
      for (const QString& g : groups)
        if (g.compare(part, Qt::CaseInsensitive) == 0) { found = g; break; }
      resolved = resolved.isEmpty() ? found : resolved + '/' + found;
    }
    settings->endGroup();
    return resolved;
  }

  bool GroupExists(const QString& resolved) {
    if (resolved.isEmpty()) return true;
    const int slash = resolved.lastIndexOf('/');
    const QString parent = slash < 0 ? QString() : resolved.left(slash);
    const QString leaf = slash < 0 ? resolved : resolved.mid(slash + 1);
    settings->beginGroup(parent);
    const bool exists = settings->childGroups().contains(leaf);
    settings->endGroup();
    return exists;
  }

  QString ValueKey(const std::string& name) const {
    const QString wanted = QString::fromStdString(name);
    settings->beginGroup(group);
    QString key = wanted;
    for (const QString& k : settings->childKeys())
      if (k.compare(wanted, Qt::CaseInsensitive) == 0) { key = k; break; }
    settings->endGroup();
    return group + '/' + key;
  }
};

std::string TRegistry::FileName() {
  QString base = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
  if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + "/.config";
  return (base + "/Tarvex/Tarvex.ini").toStdString();
}

TRegistry::TRegistry() : m_p(std::make_unique<Impl>()) {
  const QString file = QString::fromStdString(FileName());
  QDir().mkpath(QFileInfo(file).absolutePath());
  m_p->settings = std::make_unique<QSettings>(file, QSettings::IniFormat);
  if (m_p->settings->status() != QSettings::NoError) {
    // A damaged file is kept beside the new one for the user, and the settings start empty.
    m_p->settings.reset();
    const QString aside = file + ".damaged";
    QFile::remove(aside);
    QFile::rename(file, aside);
    m_p->settings = std::make_unique<QSettings>(file, QSettings::IniFormat);
  }
  m_p->settings->setAtomicSyncRequired(true);
}

TRegistry::~TRegistry() { CloseKey(); }

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
  CloseKey();
  const QString resolved = m_p->Resolve(ToGroup(key));
  if (!m_p->GroupExists(resolved) && !canCreate) return false;
  m_p->group = resolved;
  m_p->open = true;
  if (canCreate && !m_p->GroupExists(resolved)) {
    // An empty group is not stored by the INI format; a hidden marker value keeps the key.
    m_p->settings->setValue(resolved + "/.key", 1);
  }
  return true;
}

void TRegistry::CloseKey() {
  if (!m_p || !m_p->settings) return;
  m_p->settings->sync();
  m_p->group.clear();
  m_p->open = false;
}

bool TRegistry::KeyExists(const std::string& key) const {
  return m_p->GroupExists(m_p->Resolve(ToGroup(key)));
}

bool TRegistry::DeleteKey(const std::string& key) {
  const QString resolved = m_p->Resolve(ToGroup(key));
  if (resolved.isEmpty() || !m_p->GroupExists(resolved)) return false;
  m_p->settings->remove(resolved);
  m_p->settings->sync();
  return true;
}

bool TRegistry::ValueExists(const std::string& name) const {
  return m_p->open && m_p->settings->contains(m_p->ValueKey(name));
}

std::string TRegistry::ReadString(const std::string& name) const {
  if (!m_p->open) return {};
  return m_p->settings->value(m_p->ValueKey(name)).toString().toStdString();
}

void TRegistry::WriteString(const std::string& name, const std::string& value) {
  if (!m_p->open) return;
  m_p->settings->setValue(m_p->ValueKey(name), QString::fromStdString(value));
}

std::optional<std::int32_t> TRegistry::ReadInteger(const std::string& name) const {
  if (!m_p->open) return std::nullopt;
  const QVariant v = m_p->settings->value(m_p->ValueKey(name));
  if (!v.isValid()) return std::nullopt;
  bool ok = false;
  const int i = v.toString().toInt(&ok);
  if (!ok) return std::nullopt;
  return i;
}

void TRegistry::WriteInteger(const std::string& name, std::int32_t value) {
  if (!m_p->open) return;
  m_p->settings->setValue(m_p->ValueKey(name), QString::number(value));
}

bool TRegistry::DeleteValue(const std::string& name) {
  if (!ValueExists(name)) return false;
  m_p->settings->remove(m_p->ValueKey(name));
  return true;
}

std::vector<std::string> TRegistry::GetValueNames() const {
  std::vector<std::string> names;
  if (!m_p->open) return names;
  m_p->settings->beginGroup(m_p->group);
  for (const QString& k : m_p->settings->childKeys())
    if (k != ".key") names.push_back(k.toStdString());
  m_p->settings->endGroup();
  return names;
}

}  // namespace tarvex
