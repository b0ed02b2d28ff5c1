#include "NetworkCamera.h"

#include "DemoCameraBackend.h"
#include "FNetworkCameras.h"
#include "MjpegTestServer.h"
#include "NetworkCameraBackend.h"
#include "NetworkCameraConfig.h"
#include "PageFixture.h"
#include "V4l2Backend.h"
#include "Videocap.h"
#include "frScene.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <arpa/inet.h>
#include <functional>
#include <future>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Short pauses and time-outs, so the reconnect cases run in seconds.
TNetworkTimings QuickTimings() {
    TNetworkTimings timings;
    timings.ReadTimeoutMs = 1000;
    timings.FirstPauseMs = 100;
    timings.LongestPauseMs = 400;
    timings.StartTimeoutMs = 2000;
    return timings;
}

// A room with a bright box at X: moving the box is motion.
QImage Scene(QSize size, int x) {
    QImage picture(size, QImage::Format_RGB888);
    picture.fill(QColor(40, 60, 80));
    QPainter painter(&picture);
    painter.fillRect(QRect(x, size.height() / 4, size.width() / 4, size.height() / 2),
                     QColor(240, 230, 220));
    return picture;
}

// Lets the event loop run for about Ms milliseconds.
void Wait(int ms) {
    QElapsedTimer clock;
    clock.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (clock.elapsed() < ms);
}

bool Eventually(const std::function<bool()>& condition, int timeoutMs = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        Wait(10);
    }
    return true;
}

// Opens Camera and waits for its first answer: whether it connected.
bool Connect(TNetworkCamera& camera) {
    camera.Open();
    Eventually([&] { return !camera.Connecting(); });
    return camera.IsOpen();
}

// A loopback port on which nobody listens.
std::uint16_t ClosedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

TEST(NetworkCameraUrlTest, PasswordsAreMaskedAndAnEditedMaskKeepsTheStoredOne) {
    EXPECT_EQ(MaskUrlPassword("rtsp://admin:s3cr:et@192.168.1.20:554/stream1?x=@"),
              "rtsp://admin:***@192.168.1.20:554/stream1?x=@");
    EXPECT_EQ(MaskUrlPassword("http://user:p@ss@cam/video.mjpg"), "http://user:***@cam/video.mjpg");
    EXPECT_EQ(MaskUrlPassword("http://user@cam/a:b@c"), "http://user@cam/a:b@c");
    EXPECT_EQ(MaskUrlPassword("http://cam:8080/video"), "http://cam:8080/video");
    EXPECT_EQ(MaskUrlPassword("/home/me/clip.mkv"), "/home/me/clip.mkv");

    const QString stored = "rtsp://admin:s3cret@cam/live";
    EXPECT_EQ(UnmaskUrlPassword("rtsp://admin:***@cam/live2", stored),
              "rtsp://admin:s3cret@cam/live2");
    EXPECT_EQ(UnmaskUrlPassword("rtsp://admin:new@cam/live", stored), "rtsp://admin:new@cam/live");
    EXPECT_EQ(UnmaskUrlPassword("rtsp://admin:***@cam/live", "rtsp://cam/live"),
              "rtsp://admin:***@cam/live");
}

TEST(NetworkCameraUrlTest, MessagesShowSchemeHostPortAndPathOnly) {
    const struct {
        const char* Url;
        const char* Shown;
        const char* Host;
    } cases[] = {
        {"rtsp://admin:s3cr:et@192.168.1.20:554/stream1?x=@", "rtsp://192.168.1.20:554/stream1",
         "192.168.1.20"},
        {"http://cam/video.cgi?user=admin&pwd=s3cret", "http://cam/video.cgi", "cam"},
        {"http://user:pa#ss@cam:81/v", "http://cam:81/v", "cam"},
        {"http://user:pa?ss@cam/v?x", "http://cam/v", "cam"},
        {"http://user:pa/ss@cam/v", "http://cam/v", "cam"},
        {"http://user@cam/a:b@c", "http://cam/a:b@c", "cam"},
        {"http://cam/x#frag=pwd", "http://cam/x", "cam"},
        {"rtsp://u:p@[fe80::1]:554/live", "rtsp://[fe80::1]:554/live", "fe80::1"},
        {"http://:@/", "http://...", ""},
        {"/home/me/clip.mkv", "/home/me/clip.mkv", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DisplayUrl(c.Url), c.Shown) << c.Url;
        EXPECT_EQ(UrlHost(c.Url), c.Host) << c.Url;
    }
}

class NetworkCameraConfigTest : public TempProgramDir {
protected:
    void TearDown() override {
        SetCaptureBackends({});
        TempProgramDir::TearDown();
    }
};

TEST_F(NetworkCameraConfigTest, CamerasAreStoredOwnerOnlyAndListedBeforeTheDemoCameras) {
    TIniFile& ini = *CfgIniFile();
    ini.WriteInteger("Capture", "DemoCameras", 1);
    WriteNetworkCameras(ini, {{"Door", "rtsp://admin:s3cret@127.0.0.1/door"},
                              {"Yard", "http://127.0.0.1:8080/video.mjpg"}});
    // Any later write of the store keeps the file private.
    ini.WriteString("Other", "Key", "Value");
    struct stat info {};
    ASSERT_EQ(stat(ini.FileName().toLocal8Bit().constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const TIniFile onDisk(ini.FileName());
    EXPECT_EQ(onDisk.ReadInteger("NetworkCameras", "Count", 0), 2);
    EXPECT_EQ(onDisk.ReadString("NetworkCameras", "Url1", ""),
              "rtsp://admin:s3cret@127.0.0.1/door");
    EXPECT_EQ(onDisk.ReadString("NetworkCameras", "Name2", ""), "Yard");

    QTemporaryDir noDevices;
    SetCaptureBackends(
        DefaultCaptureBackends(std::make_shared<TV4l2SystemCalls>(noDevices.path())));
    QString name, version;
    ASSERT_TRUE(GetDriverDescription(0, name, version));
    EXPECT_EQ(name, "Network camera: Door");
    EXPECT_TRUE(version.startsWith("FFmpeg "));
    ASSERT_TRUE(GetDriverDescription(1, name, version));
    EXPECT_EQ(name, "Network camera: Yard");
    ASSERT_TRUE(GetDriverDescription(2, name, version));
    EXPECT_EQ(name, "Demo camera 1");

    // Hand-edited entries without a URL are skipped, a missing name is numbered.
    ini.WriteString("NetworkCameras", "Count", "3");
    ini.WriteString("NetworkCameras", "Url1", "");
    ini.WriteString("NetworkCameras", "Name3", "");
    ini.WriteString("NetworkCameras", "Url3", "http://127.0.0.1/x");
    const QList<TNetworkCameraEntry> read = ReadNetworkCameras(ini);
    ASSERT_EQ(read.size(), 2);
    EXPECT_EQ(read[0].Name, "Yard");
    EXPECT_EQ(read[1].Name, "3");

    // A file made readable by everyone is private again when the cameras are listed.
    ASSERT_TRUE(QFile::setPermissions(
        ini.FileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
    SetCaptureBackends(
        DefaultCaptureBackends(std::make_shared<TV4l2SystemCalls>(noDevices.path())));
    ASSERT_TRUE(GetDriverDescription(0, name, version));
    ASSERT_EQ(stat(ini.FileName().toLocal8Bit().constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// Network cameras take no driver number: up to 32 of them come beside the ten
// drivers, and the drivers after them keep their own limit of ten.
TEST_F(NetworkCameraConfigTest, ThirtyTwoNetworkCamerasComeBesideTheTenDrivers) {
    QList<TNetworkCameraEntry> cameras;
    for (int i = 1; i <= MaxNetworkCameras + 3; ++i)
        cameras.append({QString("Camera %1").arg(i), QString("http://127.0.0.1/%1").arg(i)});
    WriteNetworkCameras(*CfgIniFile(), cameras);
    EXPECT_EQ(ReadNetworkCameras(*CfgIniFile()).size(), MaxNetworkCameras);
    SetCaptureBackends({std::make_shared<TDemoCameraBackend>(4),
                        std::make_shared<TNetworkCameraBackend>(cameras),
                        std::make_shared<TDemoCameraBackend>(10)});
    QStringList names;
    QString name, version;
    for (int index = 0; GetDriverDescription(index, name, version); ++index)
        names.append(name);
    ASSERT_EQ(names.size(), 4 + MaxNetworkCameras + 6);
    EXPECT_EQ(names[4], "Network camera: Camera 1");
    EXPECT_EQ(names[3 + MaxNetworkCameras], "Network camera: Camera 32");
    EXPECT_EQ(names.last(), "Demo camera 6");
}

class NetworkCameraTest : public PageFixture {
protected:
    void SetUp() override {
        PageFixture::SetUp();
        ASSERT_TRUE(Server.Start());
        Server.SetPicture(Scene({320, 240}, 10));
    }
    void TearDown() override {
        PageFixture::TearDown();
        Server.Stop();
    }

    TVideoFrame& CreateNetworkPage(const QString& url, TNetworkTimings timings = QuickTimings(),
                                   TNetworkSeams seams = {}) {
        auto backend = std::make_shared<TNetworkCameraBackend>(
            QList<TNetworkCameraEntry>{{"Door", url}}, timings, std::move(seams));
        TVideoFrame& page = CreatePage({backend});
        page.SetDescription(NetworkCameraDescription("Door"));
        page.SceneFrame()->SetSceneDir(PathOf("Scenes/0"));
        return page;
    }

    // Runs the page's timer ticks until Condition holds.
    bool TickUntil(const std::function<bool()>& condition, int timeoutMs = 5000) {
        return Eventually(
            [&] {
                Tick();
                return condition();
            },
            timeoutMs);
    }

    int StoredPictures() const {
        int count = 0;
        QDirIterator it(PathOf("Scenes/0"), {"*.jpg"}, QDir::Files, QDirIterator::Subdirectories);
        for (; it.hasNext(); it.next())
            ++count;
        return count;
    }

    TMjpegTestServer Server;
};

TEST_F(NetworkCameraTest, PicturesOfAnMjpegStreamAreAnalysedAndRecorded) {
    TVideoFrame& page = CreateNetworkPage(Server.Url());
    page.PlayActionExecute();
    ASSERT_TRUE(Eventually([&] { return !page.VideoCap->Connecting(); }));
    ASSERT_TRUE(page.VideoCap->DriverOpen());
    EXPECT_EQ(page.VideoCap->ImageWidth(), 320);
    ASSERT_TRUE(TickUntil([&] { return StoredPictures() >= 1; })) << "the first picture is motion";

    // A still picture is no motion, however often the camera sends it.
    ASSERT_TRUE(TickUntil([&] { return !page.Motion(); }));
    const int stored = StoredPictures();
    for (int i = 0; i < 10; ++i) {
        Wait(20);
        Tick();
    }
    EXPECT_EQ(StoredPictures(), stored);

    Server.SetPicture(Scene({320, 240}, 200));
    ASSERT_TRUE(TickUntil([&] { return StoredPictures() > stored; })) << "the box moved";
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join("; ").toStdString();
}

TEST_F(NetworkCameraTest, AStreamThatBreaksOffIsReopenedAndReportedOnce) {
    TVideoFrame& page = CreateNetworkPage(Server.Url());
    page.PlayActionExecute();
    ASSERT_TRUE(TickUntil([&] { return StoredPictures() >= 1; }));
    const std::uint16_t port = Server.Port();

    Server.Stop();
    // The page goes on ticking while the camera is away; ticks return at once.
    QElapsedTimer away;
    away.start();
    int ticks = 0;
    while (away.elapsed() < 1500) {
        Tick();
        ++ticks;
        Wait(10);
    }
    EXPECT_GT(ticks, 50) << "a tick waited for the network";
    ASSERT_EQ(Errors.size(), 1) << Errors.join("; ").toStdString();
    EXPECT_TRUE(Errors[0].contains("Network camera: Door")) << Errors[0].toStdString();
    EXPECT_TRUE(Errors[0].contains("reconnecting")) << Errors[0].toStdString();
    EXPECT_TRUE(page.VideoCap->DriverOpen());

    ASSERT_TRUE(Server.Start(port));
    Server.SetPicture(Scene({320, 240}, 150));
    const int before = StoredPictures();
    ASSERT_TRUE(TickUntil([&] { return StoredPictures() > before; }, 8000))
        << "pictures come again once the camera is back";
    EXPECT_EQ(Errors.size(), 1);
}

TEST_F(NetworkCameraTest, AStalledStreamIsCutByTheReadTimeoutAndReopened) {
    TVideoFrame& page = CreateNetworkPage(Server.Url());
    page.PlayActionExecute();
    ASSERT_TRUE(TickUntil([&] { return StoredPictures() >= 1; }));

    Server.SetStalled(true); // the connection stays open, nothing comes
    ASSERT_TRUE(TickUntil([&] { return !Errors.isEmpty(); }, 4000));
    EXPECT_TRUE(Errors[0].contains("no answer within 1 s")) << Errors[0].toStdString();

    Server.SetStalled(false);
    Server.SetPicture(Scene({320, 240}, 220));
    const int before = StoredPictures();
    ASSERT_TRUE(TickUntil([&] { return StoredPictures() > before; }, 8000));
    EXPECT_EQ(Errors.size(), 1) << Errors.join("; ").toStdString();
}

TEST_F(NetworkCameraTest, AStartWithoutAnswerHoldsNeitherTheWindowNorThePage) {
    // The name's lookup does not end while the test runs.
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    const auto open = qScopeGuard([&] { release.set_value(); });
    TNetworkSeams slowLookup;
    slowLookup.Lookup = [released](const std::string&) {
        released.wait();
        return EAI_NONAME;
    };
    const struct {
        const char* Case;
        QString Url;
        TNetworkSeams Seams;
    } cases[] = {
        {"a host that never answers", Server.Url(), {}},
        {"a name whose lookup never ends", "http://door.camera.test/stream", slowLookup},
    };
    Server.SetSilent(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        if (Page)
            delete Page->SceneFrame();
        Errors.clear();
        TVideoFrame& page = CreateNetworkPage(c.Url, TNetworkTimings(), c.Seams);
        QElapsedTimer clock;
        clock.start();
        page.PlayActionExecute();
        EXPECT_LT(clock.elapsed(), 500) << "the start waited for the camera";
        EXPECT_EQ(page.PanelText(5), "Connecting");
        // The event loop goes on meanwhile: a timer of 20 ms is never held long.
        QTimer beat;
        qint64 last = clock.elapsed();
        qint64 longest = 0;
        QObject::connect(&beat, &QTimer::timeout, [&] {
            longest = std::max(longest, clock.elapsed() - last);
            last = clock.elapsed();
        });
        beat.start(20);
        ASSERT_TRUE(Eventually([&] { return !Errors.isEmpty(); }, 4000));
        EXPECT_GT(clock.elapsed(), 1900) << "the start bound was not waited for";
        Wait(300);
        EXPECT_LT(longest, 500);
        ASSERT_EQ(Errors.size(), 1) << Errors.join("; ").toStdString();
        EXPECT_TRUE(Errors[0].startsWith("Can not connect capture driver with capture window: "
                                         "Network camera: Door") &&
                    Errors[0].endsWith("no picture within 2 s"))
            << Errors[0].toStdString();
        EXPECT_FALSE(page.VideoCap->DriverOpen());
        EXPECT_FALSE(page.CaptureTimer->isActive());
        EXPECT_TRUE(page.PanelText(5).isEmpty());
    }
}

TEST_F(NetworkCameraTest, AReaderThatFailsIsReportedOnceAndReconnected) {
    auto pictures = std::make_shared<std::atomic<int>>(0);
    TNetworkSeams seams;
    seams.Picture = [pictures](const AVFrame&) {
        if (++*pictures == 3)
            throw std::runtime_error("the decoder broke");
    };
    TVideoFrame& page = CreateNetworkPage(Server.Url(), QuickTimings(), seams);
    page.PlayActionExecute();
    ASSERT_TRUE(TickUntil([&] { return !Errors.isEmpty(); }));
    EXPECT_TRUE(Errors[0].endsWith("The stream reader failed: the decoder broke; reconnecting"))
        << Errors[0].toStdString();

    Server.SetPicture(Scene({320, 240}, 150));
    const int before = StoredPictures();
    ASSERT_TRUE(TickUntil([&] { return StoredPictures() > before; }, 8000));
    EXPECT_EQ(Errors.size(), 1) << Errors.join("; ").toStdString();
    EXPECT_TRUE(page.VideoCap->DriverOpen());
}

TEST_F(NetworkCameraTest, AWrongPasswordIsAClearErrorThatNeverShowsThePassword) {
    Server.RequireLogin("admin", "right");
    TNetworkCamera wrong({"Door", Server.Url("admin:wrong-pw")}, QuickTimings());
    EXPECT_FALSE(Connect(wrong));
    EXPECT_TRUE(wrong.ErrorText().contains("user name or password"))
        << wrong.ErrorText().toStdString();
    EXPECT_TRUE(
        wrong.ErrorText().contains(QStringLiteral("http://127.0.0.1:%1/stream").arg(Server.Port())))
        << wrong.ErrorText().toStdString();
    EXPECT_FALSE(wrong.ErrorText().contains("wrong-pw"));
    EXPECT_FALSE(wrong.ErrorText().contains("admin"));

    TNetworkCamera right({"Door", Server.Url("admin:right")}, QuickTimings());
    ASSERT_TRUE(Connect(right)) << right.ErrorText().toStdString();
    std::vector<std::uint8_t> frame;
    EXPECT_TRUE(Eventually([&] { return right.GrabFrame(frame) && !frame.empty(); }));
}

TEST_F(NetworkCameraTest, AChangeOfResolutionReachesThePipeline) {
    TVideoFrame& page = CreateNetworkPage(Server.Url());
    page.PlayActionExecute();
    ASSERT_TRUE(TickUntil([&] { return StoredPictures() >= 1; }));
    EXPECT_EQ(page.VideoCap->ImageWidth(), 320);

    Server.SetPicture(Scene({640, 480}, 300));
    ASSERT_TRUE(TickUntil([&] { return page.VideoCap->ImageWidth() == 640; }));
    EXPECT_EQ(page.VideoCap->ImageHeight(), 480);
    BITMAPINFO info;
    page.VideoCap->GetBitmapInfo(info);
    EXPECT_EQ(info.bmiHeader.biWidth, 640) << "the format matches the frame just delivered";
    ASSERT_TRUE(TickUntil([&] { return StoredPictures() >= 2; }));
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join("; ").toStdString();
}

TEST_F(NetworkCameraTest, ALocalVideoFileIsPlayedAtItsPaceAndAgainAtItsEnd) {
    // A motion JPEG file of three pictures, as a camera's recording would be.
    const QString file = PathOf("clip.mjpeg");
    {
        QFile clip(file);
        ASSERT_TRUE(clip.open(QIODevice::WriteOnly));
        for (int x : {0, 100, 200})
            clip.write(TMjpegTestServer::ToJpeg(Scene({160, 120}, x)));
    }
    TNetworkCamera camera({"Clip", file}, QuickTimings());
    ASSERT_TRUE(Connect(camera)) << camera.ErrorText().toStdString();
    EXPECT_EQ(camera.Format().Width, 160);
    std::vector<std::uint8_t> frame;
    int pictures = 0;
    EXPECT_TRUE(Eventually([&] {
        pictures += camera.GrabFrame(frame) && !frame.empty();
        return pictures >= 5;
    })) << "the file is opened again after its end";
    EXPECT_EQ(frame.size(), std::size_t(160 * 120 * 3));
    EXPECT_GE(camera.StreamReader()->Attempts(), 2);
    EXPECT_EQ(camera.StreamReader()->Losses(), 0u) << "the end of a file is no lost stream";
}

TEST_F(NetworkCameraTest, StoppingEndsTheReaderPromptlyWhateverTheNetworkDoes) {
    Server.SetSilent(true);
    TNetworkTimings slow = QuickTimings();
    slow.ReadTimeoutMs = 30000;
    slow.StartTimeoutMs = 200;
    TNetworkCamera camera({"Door", Server.Url()}, slow);
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(Connect(camera)) << "a reader blocked in the open call is ended";
    EXPECT_LT(clock.elapsed(), 1200);

    Server.SetSilent(false);
    ASSERT_TRUE(Connect(camera));
    Server.Stop(); // the reader is now reading, or waiting to reconnect
    Wait(50);
    clock.restart();
    camera.Close();
    EXPECT_LT(clock.elapsed(), 1000);
}

TEST_F(NetworkCameraTest, PicturesBeyond4096PixelsASideAreRefusedWithAClearError) {
    Server.SetPicture(Scene({4100, 16}, 10));
    TNetworkCamera camera({"Door", Server.Url()}, QuickTimings());
    EXPECT_FALSE(Connect(camera));
    EXPECT_TRUE(camera.ErrorText().contains("4100 x 16") &&
                camera.ErrorText().contains("larger than 4096 x 4096"))
        << camera.ErrorText().toStdString();

    Server.SetPicture(Scene({4096, 16}, 10));
    ASSERT_TRUE(Connect(camera)) << camera.ErrorText().toStdString();
    std::vector<std::uint8_t> frame;
    EXPECT_TRUE(Eventually([&] { return camera.GrabFrame(frame) && !frame.empty(); }));
    EXPECT_EQ(frame.size(), std::size_t(4096) * 16 * 3);
}

TEST_F(NetworkCameraTest, ReconnectPausesGrow) {
    const std::uint16_t port = ClosedPort();
    TNetworkStreamReader reader(QStringLiteral("http://127.0.0.1:%1/").arg(port), QuickTimings());
    reader.Start();
    EXPECT_EQ(reader.WaitReady(2000), TNetworkStreamReader::TReady::Failed);
    EXPECT_FALSE(reader.LastError().isEmpty());
    Wait(1600);
    reader.Stop();
    // Attempts at 0, 0.1, 0.3, 0.7, 1.1, 1.5 s: pauses of 100, 200, 400 and then 400 ms.
    EXPECT_GE(reader.Attempts(), 3);
    EXPECT_LE(reader.Attempts(), 7) << "pauses did not grow";
}

TEST_F(NetworkCameraTest, TheDialogEditsTriesAndStoresTheCameras) {
    Server.RequireLogin("admin", "right");
    TNetworkCamerasForm form(nullptr, QuickTimings());
    EXPECT_EQ(form.CameraList->count(), 0);
    EXPECT_FALSE(form.TryButton->isEnabled());
    form.AddCamera({"Door", Server.Url("admin:right")});
    form.AddCamera({"Yard", Server.Url("admin:wrong-pw")});
    ASSERT_EQ(form.CameraList->count(), 2);
    EXPECT_FALSE(form.CameraList->item(0)->text().contains("right")) << "the list masks passwords";

    // Editing keeps the stored password while its mask is left alone, and
    // refuses a name that another camera has.
    TNetworkCameraEditDialog edit(form.Cameras()[0], {"Yard"});
    EXPECT_EQ(edit.UrlEdit->text(), Server.Url("admin:***"));
    edit.UrlEdit->setText(Server.Url("admin:***") + "2");
    EXPECT_EQ(edit.Camera().Url, Server.Url("admin:right") + "2");
    edit.NameEdit->setText("yard");
    edit.accept();
    EXPECT_FALSE(edit.ProblemLabel->text().isEmpty());
    EXPECT_NE(edit.result(), QDialog::Accepted);

    form.TryCamera(0);
    ASSERT_TRUE(Eventually([&] { return !form.Trying(); }));
    EXPECT_FALSE(form.PreviewLabel->pixmap().isNull()) << form.TryLabel->text().toStdString();
    EXPECT_TRUE(form.TryLabel->text().contains("320 x 240")) << form.TryLabel->text().toStdString();
    form.TryCamera(1);
    ASSERT_TRUE(Eventually([&] { return !form.Trying(); }));
    EXPECT_TRUE(form.PreviewLabel->pixmap().isNull());
    EXPECT_TRUE(form.TryLabel->text().contains("user name or password"));
    EXPECT_FALSE(form.TryLabel->text().contains("wrong-pw"));

    // A try of a camera that does not answer returns at once; closing the window ends it.
    Server.SetSilent(true);
    QElapsedTimer clock;
    clock.start();
    form.TryCamera(0);
    EXPECT_LT(clock.elapsed(), 500);
    form.reject();
    EXPECT_FALSE(form.Trying());
    Server.SetSilent(false);

    form.RemoveCamera(1);
    form.accept();
    const QList<TNetworkCameraEntry> stored =
        ReadNetworkCameras(TIniFile(CfgIniFile()->FileName()));
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].Url, Server.Url("admin:right"));
    struct stat info {};
    ASSERT_EQ(stat(CfgIniFile()->FileName().toLocal8Bit().constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// A real RTSP server (GStreamer's, from Debian) on loopback, sending motion
// JPEG over RTP; the camera asks for it over TCP.
// Ends the server process however the test ends.
struct TProcessGuard {
    QProcess& Process;
    ~TProcessGuard() {
        Process.terminate();
        if (!Process.waitForFinished(2000)) {
            Process.kill();
            Process.waitForFinished();
        }
    }
};

TEST(NetworkCameraRtspTest, AnRtspStreamDeliversPictures) {
    QProcess server;
    const TProcessGuard guard{server};
    server.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(RTSP_TEST_SERVER)});
    const bool started = server.waitForStarted(3000) && Eventually([&] {
                             server.waitForReadyRead(50);
                             return server.canReadLine() || server.state() != QProcess::Running;
                         });
    if (!started || !server.canReadLine())
        GTEST_SKIP() << "no RTSP test server (python3-gi with GStreamer's RTSP server): "
                     << server.readAllStandardError().toStdString();
    const QList<QByteArray> ready = server.readLine().trimmed().split(' ');
    ASSERT_EQ(ready.size(), 2);
    const QString url =
        QStringLiteral("rtsp://viewer:pw@127.0.0.1:%1/test").arg(QString::fromLatin1(ready[1]));
    TNetworkCamera camera({"Porch", url}, QuickTimings());
    ASSERT_TRUE(Connect(camera)) << camera.ErrorText().toStdString();
    std::vector<std::uint8_t> frame;
    EXPECT_TRUE(Eventually([&] { return camera.GrabFrame(frame) && !frame.empty(); }));
    EXPECT_EQ(camera.Format(), (TCaptureFormat{320, 240, CapturePixelFormatBGR24}));
}

TEST_F(NetworkCameraTest, ThePagesDialogButtonsAreSetUpWithoutContactingTheCamera) {
    Server.SetSilent(true);
    SetCaptureBackends({std::make_shared<TNetworkCameraBackend>(
        QList<TNetworkCameraEntry>{{"Door", Server.Url()}}, TNetworkTimings())});
    TVideoCap cap;
    cap.SetDriverIndex(0);
    EXPECT_FALSE(cap.HasDlgVideoFormat());
    EXPECT_FALSE(cap.HasDlgVideoSource());
    EXPECT_FALSE(cap.DlgVideoSource());
    EXPECT_EQ(Server.Connections(), 0) << "the main window's start waited for the network";
}

} // namespace
