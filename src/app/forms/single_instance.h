#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace app {

// One running instance per user: the first start holds a lock file and
// listens on a local socket; a second start finds the lock taken, tells the
// first through the socket to come to the front, and exits.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    explicit SingleInstance(const QString& name);
    ~SingleInstance() override;

    // True for the first instance. A second one has already signalled the first.
    bool acquire();
    // Called in the first instance whenever a second start knocks.
    void onKnock(std::function<void()> raise) { raise_ = std::move(raise); }

private:
    QString name_;
    std::unique_ptr<QLockFile> lock_;
    std::unique_ptr<QLocalServer> server_;
    std::function<void()> raise_;
};

} // namespace app
