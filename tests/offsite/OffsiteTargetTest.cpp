#include "OffsiteTarget.h"

#include "OffsiteJournal.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct ParseCase {
    const char* Text;
    TOffsiteKind Kind;
    const char* Display; // or the start of the problem
};

TEST(OffsiteTargetTest, AddressesParseAndShowWithoutSecrets) {
    const ParseCase cases[] = {
        {"sftp://ann@nas.local:2222/volume1/tarvik", TOffsiteKind::Sftp,
         "sftp://ann@nas.local:2222/volume1/tarvik"},
        {"sftp://ann:s3cret@nas/x/?key=abc#f", TOffsiteKind::Sftp, "sftp://ann@nas/x"},
        {"HTTPS://bob:pw@cloud.example/remote.php/dav/files/bob/", TOffsiteKind::WebDav,
         "https://bob@cloud.example/remote.php/dav/files/bob"},
        {"http://127.0.0.1:8080/dav", TOffsiteKind::WebDav, "http://127.0.0.1:8080/dav"},
        {" file:///mnt/nas/tarvik ", TOffsiteKind::LocalFolder, "file:///mnt/nas/tarvik"},
        {"sftp://nas/x", TOffsiteKind::None, "An SFTP address needs a user"},
        {"ftp://ann@nas/x", TOffsiteKind::None, "Unknown kind of address"},
        {"file:///", TOffsiteKind::None, "The address names no folder"},
        {"file://host/share", TOffsiteKind::None, "A folder address has no host"},
        {"https:///x", TOffsiteKind::None, "The address names no host"},
        {"", TOffsiteKind::None, "No address"},
    };
    for (const ParseCase& c : cases) {
        TOffsiteTarget target;
        const QString problem = target.Parse(QString::fromUtf8(c.Text));
        EXPECT_EQ(target.Kind, c.Kind) << c.Text;
        if (c.Kind == TOffsiteKind::None) {
            EXPECT_TRUE(problem.startsWith(QLatin1String(c.Display))) << problem.toStdString();
            EXPECT_FALSE(target.IsValid());
        } else {
            EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
            EXPECT_EQ(target.Display().toStdString(), c.Display);
            EXPECT_FALSE(target.Display().contains(QLatin1String("s3cret")));
        }
    }
    TOffsiteTarget withPassword;
    ASSERT_TRUE(withPassword.Parse(QStringLiteral("sftp://ann:s3cret@nas/x")).isEmpty());
    EXPECT_EQ(withPassword.Password, QStringLiteral("s3cret"));
    EXPECT_EQ(withPassword.KnownHostsFile, TOffsiteTarget::DefaultKnownHostsFile());
}

TEST(OffsiteTargetTest, MaskedAddressesHideTheSecretEvenWhenUnparsable) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://u:pw@h/p?token=abc", "https://u@h/p"},
        {"sftp://u:pw@[bad/x", "sftp://..."},
        {"no address at all :pw@", "..."},
    };
    for (const auto& [text, masked] : cases)
        EXPECT_EQ(MaskedOffsiteAddress(QString::fromUtf8(text)).toStdString(), masked) << text;
}

TEST(OffsiteTargetTest, RelativePathsStartAtTheCameraFolderAndStayInside) {
    const QString scenes = QStringLiteral("/r/Scenes/0");
    const std::pair<const char*, const char*> cases[] = {
        {"/r/Scenes/0/20261209/101010000/20261209101010000.jpg",
         "0/20261209/101010000/20261209101010000.jpg"},
        {"/r/Scenes/0/20261209/20261209101010000.jpg", ""}, // too shallow
        {"/r/Scenes/0/a/b/c/d.jpg", ""},                    // too deep
        {"/r/Scenes/01/20261209/101010000/x.jpg", ""},      // a sibling with the same start
        {"/r/Scenes/0/../1/20261209/101010000/x.jpg", ""},  // leaves the folder
    };
    for (const auto& [file, relative] : cases)
        EXPECT_EQ(OffsiteRelativePath(scenes, QString::fromUtf8(file)).toStdString(), relative)
            << file;

    const std::pair<const char*, bool> safety[] = {
        {"0/d/s/p.jpg", true}, {"../d/s/p.jpg", false}, {"/0/d/p.jpg", false}, {"0//p.jpg", false},
        {"0/./p.jpg", false},  {"0\\p.jpg", false},     {"0/p\t.jpg", false},  {"", false},
    };
    for (const auto& [path, safe] : safety)
        EXPECT_EQ(IsSafeRelativePath(QString::fromUtf8(path)), safe) << path;
}

TEST(OffsiteJournalTest, NewestSceneFirstPicturesInOrderAcrossCameras) {
    // From the last in the queue to the first.
    const QStringList paths{
        QStringLiteral("0/20261208/235959000/20261208235959000.jpg"),
        QStringLiteral("1/20261209/080000000/20261209080000200.jpg"),
        QStringLiteral("0/20261209/080000000/20261209080000100.jpg"),
        QStringLiteral("0/20261209/080000000/20261209080000000.jpg"),
        QStringLiteral("1/20261209/090000000/20261209090000000.jpg"),
    };
    TOffsiteQueue queue;
    for (const QString& path : paths)
        queue.insert({path, QStringLiteral("/local/") + path});
    QStringList order;
    for (const TOffsiteEntry& entry : queue)
        order.prepend(entry.RelativePath);
    EXPECT_EQ(order, paths);
}

TEST(OffsiteJournalTest, SavedEntriesComeBackAndBrokenLinesAreSkipped) {
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("Offsite.journal"));
    TOffsiteJournal journal(file);
    EXPECT_TRUE(journal.Load().empty()); // no file yet: nothing waits
    EXPECT_TRUE(journal.Problem().isEmpty());

    TOffsiteQueue queue;
    queue.insert({QStringLiteral("0/20261209/080000000/a.jpg"),
                  QStringLiteral("/home/ann/Überwachung mit Leerzeichen/a.jpg")});
    queue.insert({QStringLiteral("0/20261209/080000000/b.jpg"), QStringLiteral("/x/b.jpg")});
    journal.Save(queue);
    const TOffsiteQueue loaded = journal.Load();
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded.begin()->LocalPath,
              QStringLiteral("/home/ann/Überwachung mit Leerzeichen/a.jpg"));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 1)
        << "no temporary stays beside the journal";

    QFile edit(file);
    ASSERT_TRUE(edit.open(QIODevice::Append));
    edit.write("../../etc/passwd\t/x\n0/d/s/no-tab.jpg\n0//s/p.jpg\t/x\n0/d/s/c.jpg\t/x/c.jpg");
    edit.close();
    EXPECT_EQ(journal.Load().size(), 3u) << "a last line without its end still counts";
    EXPECT_EQ(journal.SkippedLines(), 3);

    ASSERT_TRUE(edit.open(QIODevice::WriteOnly | QIODevice::Truncate));
    edit.write("something else\n0/d/s/p.jpg\t/x\n");
    edit.close();
    EXPECT_TRUE(journal.Load().empty());
    EXPECT_TRUE(journal.Problem().contains(QLatin1String("not an off-site journal")));
}

} // namespace
