#include "FNetworkCameras.h"

#include "ApplicationErrors.h"
#include "EkaError.h"
#include "NetworkCamera.h"
#include "kaGeneral.h"
#include "kaHotkey.h"
#include "kaLanguage.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <array>

namespace {

constexpr QSize PreviewSize{320, 240};
// How often a tried camera is looked at.
constexpr int TrialPollMs = 20;

enum TText {
    EditTitleText,
    UrlHintText,
    NameText,
    AddressText,
    NoNameText,
    NameTakenText,
    NoAddressText,
    PictureText,
    NoPictureText,
    TryingText,
    TextCount
};

std::array<TkaMessage, TextCount>& Messages() {
    static std::array<TkaMessage, TextCount> messages{{
        {QStringLiteral("FNETWORKCAMERAS_MSG_EDITTITLE"), QStringLiteral("Network camera")},
        {QStringLiteral("FNETWORKCAMERAS_MSG_URLHINT"),
         QStringLiteral("An RTSP or HTTP address of the camera's video stream, or a video file")},
        {QStringLiteral("FNETWORKCAMERAS_MSG_NAME"), QStringLiteral("&Name:")},
        {QStringLiteral("FNETWORKCAMERAS_MSG_ADDRESS"), QStringLiteral("&Address:")},
        {QStringLiteral("FNETWORKCAMERAS_MSG_NONAME"), QStringLiteral("The camera needs a name.")},
        {QStringLiteral("FNETWORKCAMERAS_MSG_NAMETAKEN"),
         QStringLiteral("Another camera has this name already.")},
        {QStringLiteral("FNETWORKCAMERAS_MSG_NOADDRESS"),
         QStringLiteral("The camera needs the address of its stream.")},
        {QStringLiteral("FNETWORKCAMERAS_MSG_PICTURE"),
         QStringLiteral("%1: a picture of %2 x %3 pixels.")},
        {QStringLiteral("FNETWORKCAMERAS_MSG_NOPICTURE"), QStringLiteral("%1: no picture.")},
        {QStringLiteral("FNETWORKCAMERAS_MSG_TRYING"),
         QStringLiteral("%1: waiting for a picture ...")},
    }};
    return messages;
}

QString Text(TText which) {
    return Messages()[which].Text();
}

} // namespace

// ---- One camera -----------------------------------------------------------------------

TNetworkCameraEditDialog::TNetworkCameraEditDialog(const TNetworkCameraEntry& camera,
                                                   QStringList takenNames, QWidget* parent)
    : QDialog(parent), Previous(camera), TakenNames(std::move(takenNames)) {
    setObjectName(QStringLiteral("NetworkCameraEditDialog"));
    setWindowTitle(Text(EditTitleText));
    auto* form = new QFormLayout(this);
    NameEdit = new QLineEdit(camera.Name, this);
    NameEdit->setObjectName(QStringLiteral("NameEdit"));
    UrlEdit = new QLineEdit(MaskUrlPassword(camera.Url), this);
    UrlEdit->setObjectName(QStringLiteral("UrlEdit"));
    UrlEdit->setMinimumWidth(380);
    UrlEdit->setPlaceholderText(QStringLiteral("rtsp://user:password@camera/stream"));
    UrlEdit->setToolTip(Text(UrlHintText));
    form->addRow(Text(NameText), NameEdit);
    form->addRow(Text(AddressText), UrlEdit);
    ProblemLabel = new QLabel(this);
    ProblemLabel->setStyleSheet(QStringLiteral("color: red"));
    form->addRow(ProblemLabel);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &TNetworkCameraEditDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TNetworkCameraEditDialog::reject);
}

TNetworkCameraEntry TNetworkCameraEditDialog::Camera() const {
    return {NameEdit->text().trimmed(), UnmaskUrlPassword(UrlEdit->text().trimmed(), Previous.Url)};
}

QString TNetworkCameraEditDialog::Problem() const {
    const TNetworkCameraEntry camera = Camera();
    if (camera.Name.isEmpty())
        return Text(NoNameText);
    if (TakenNames.contains(camera.Name, Qt::CaseInsensitive))
        return Text(NameTakenText);
    if (camera.Url.isEmpty())
        return Text(NoAddressText);
    return {};
}

void TNetworkCameraEditDialog::accept() {
    const QString problem = Problem();
    ProblemLabel->setText(problem);
    if (problem.isEmpty())
        QDialog::accept();
}

// ---- The list ---------------------------------------------------------------------------

TNetworkCamerasForm::TNetworkCamerasForm(QWidget* parent, TNetworkTimings timings)
    : QDialog(parent), Timings(timings) {
    SetOwner(this, nullptr, QStringLiteral("NetworkCamerasForm"));
    setWindowTitle(QStringLiteral("Network cameras"));
    auto* column = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    column->addLayout(row);

    CameraList = Own(this, new QListWidget(this), "CameraList");
    CameraList->setMinimumWidth(360);
    row->addWidget(CameraList, 1);
    auto* buttons = new QVBoxLayout;
    row->addLayout(buttons);
    AddButton = Own(this, new QPushButton(QStringLiteral("&Add ..."), this), "AddButton");
    EditButton = Own(this, new QPushButton(QStringLiteral("&Edit ..."), this), "EditButton");
    TryButton = Own(this, new QPushButton(QStringLiteral("&Try"), this), "TryButton");
    RemoveButton = Own(this, new QPushButton(QStringLiteral("&Remove"), this), "RemoveButton");
    for (QPushButton* button : {AddButton, EditButton, TryButton, RemoveButton})
        buttons->addWidget(button);
    buttons->addStretch();

    PreviewLabel = Own(this, new QLabel(this), "PreviewLabel");
    PreviewLabel->setFixedSize(PreviewSize);
    PreviewLabel->setAlignment(Qt::AlignCenter);
    PreviewLabel->setFrameShape(QFrame::StyledPanel);
    column->addWidget(PreviewLabel, 0, Qt::AlignHCenter);
    TryLabel = Own(this, new QLabel(this), "TryLabel");
    TryLabel->setWordWrap(true);
    column->addWidget(TryLabel);
    NoteLabel =
        Own(this,
            new QLabel(QStringLiteral("A change takes effect at the next start of Tarvik."), this),
            "NoteLabel");
    column->addWidget(NoteLabel);
    auto* close = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    column->addWidget(close);

    connect(AddButton, &QPushButton::clicked, this, &TNetworkCamerasForm::AddButtonClick);
    connect(EditButton, &QPushButton::clicked, this, &TNetworkCamerasForm::EditButtonClick);
    connect(TryButton, &QPushButton::clicked, this, &TNetworkCamerasForm::TryButtonClick);
    connect(RemoveButton, &QPushButton::clicked, this, &TNetworkCamerasForm::RemoveButtonClick);
    connect(CameraList, &QListWidget::currentRowChanged, this, &TNetworkCamerasForm::UpdateButtons);
    connect(CameraList, &QListWidget::itemDoubleClicked, this,
            &TNetworkCamerasForm::EditButtonClick);
    connect(close, &QDialogButtonBox::accepted, this, &TNetworkCamerasForm::accept);
    connect(close, &QDialogButtonBox::rejected, this, &TNetworkCamerasForm::reject);
    TrialTimer = new QTimer(this);
    TrialTimer->setInterval(TrialPollMs);
    connect(TrialTimer, &QTimer::timeout, this, &TNetworkCamerasForm::CheckTrial);
    connect(this, &QDialog::finished, this, &TNetworkCamerasForm::StopTrying);

    if (const TIniFile* ini = CfgIniFile())
        FCameras = ReadNetworkCameras(*ini);
    FillList(FCameras.isEmpty() ? -1 : 0);
    Own(this, new TkaLanguage(this), "kaLanguage1");
    Own(this, new TkaHotkey(this), "kaHotkey1");
}

TNetworkCamerasForm::~TNetworkCamerasForm() = default;

void TNetworkCamerasForm::RegisterMessages() {
    for (TkaMessage& message : Messages())
        message.Handle();
    RegisterNetworkCameraMessages();
}

void TNetworkCamerasForm::FillList(int current) {
    CameraList->clear();
    for (const TNetworkCameraEntry& camera : FCameras)
        CameraList->addItem(camera.Name + QStringLiteral("  \u2014  ") + DisplayUrl(camera.Url));
    CameraList->setCurrentRow(current);
    UpdateButtons();
}

void TNetworkCamerasForm::UpdateButtons() {
    const bool selected = CameraList->currentRow() >= 0;
    EditButton->setEnabled(selected);
    TryButton->setEnabled(selected);
    RemoveButton->setEnabled(selected);
    AddButton->setEnabled(FCameras.size() < MaxNetworkCameras);
}

QStringList TNetworkCamerasForm::NamesExcept(int index) const {
    QStringList names;
    for (qsizetype i = 0; i < FCameras.size(); ++i)
        if (i != index)
            names << FCameras[i].Name;
    return names;
}

void TNetworkCamerasForm::AddCamera(const TNetworkCameraEntry& camera) {
    if (FCameras.size() >= MaxNetworkCameras)
        return;
    FCameras << camera;
    FillList(int(FCameras.size()) - 1);
}

void TNetworkCamerasForm::ReplaceCamera(int index, const TNetworkCameraEntry& camera) {
    if (index < 0 || index >= FCameras.size())
        return;
    FCameras[index] = camera;
    FillList(index);
}

void TNetworkCamerasForm::RemoveCamera(int index) {
    if (index < 0 || index >= FCameras.size())
        return;
    FCameras.removeAt(index);
    FillList(std::min(index, int(FCameras.size()) - 1));
}

void TNetworkCamerasForm::TryCamera(int index) {
    if (index < 0 || index >= FCameras.size())
        return;
    StopTrying();
    PreviewLabel->clear();
    TrialName = FCameras[index].Name;
    TryLabel->setStyleSheet(QString());
    TryLabel->setText(Text(TryingText).arg(NetworkCameraDescription(TrialName)));
    Trial = std::make_unique<TNetworkCamera>(FCameras[index], Timings);
    TrialClock.invalidate();
    Trial->Open();
    TrialTimer->start();
}

void TNetworkCamerasForm::CheckTrial() {
    if (!Trial || Trial->Connecting())
        return;
    if (!TrialClock.isValid())
        TrialClock.start();
    std::vector<std::uint8_t> frame;
    bool ok = Trial->IsOpen();
    try {
        ok = ok && Trial->GrabFrame(frame);
    } catch (const EkaError&) {
        ok = false; // the stream was lost: its reason is the camera's error text
    }
    // A camera that announced its size may still be on its way to a picture.
    if (ok && frame.empty() && TrialClock.elapsed() < Timings.StartTimeoutMs)
        return;
    ShowTrial(ok ? frame : std::vector<std::uint8_t>());
    StopTrying();
}

void TNetworkCamerasForm::ShowTrial(const std::vector<std::uint8_t>& frame) {
    const TCaptureFormat format = Trial->Format();
    if (!frame.empty()) {
        const QImage picture(frame.data(), format.Width, format.Height, format.Width * 3,
                             QImage::Format_BGR888);
        PreviewLabel->setPixmap(QPixmap::fromImage(
            picture.scaled(PreviewSize, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        TryLabel->setText(Text(PictureText)
                              .arg(NetworkCameraDescription(TrialName))
                              .arg(format.Width)
                              .arg(format.Height));
        return;
    }
    TryLabel->setStyleSheet(QStringLiteral("color: red"));
    TryLabel->setText(Trial->ErrorText().isEmpty()
                          ? Text(NoPictureText).arg(NetworkCameraDescription(TrialName))
                          : Trial->ErrorText());
}

void TNetworkCamerasForm::StopTrying() {
    TrialTimer->stop();
    Trial.reset();
}

void TNetworkCamerasForm::Save() {
    if (TIniFile* ini = CfgIniFile())
        WriteNetworkCameras(*ini, FCameras);
}

// The edit dialog is modal: only the index is kept across it, and the list
// belongs to this form alone.
void TNetworkCamerasForm::AddButtonClick() {
    TNetworkCameraEditDialog dialog({}, NamesExcept(-1), this);
    if (dialog.exec() == QDialog::Accepted)
        AddCamera(dialog.Camera());
}

void TNetworkCamerasForm::EditButtonClick() {
    const int index = CameraList->currentRow();
    if (index < 0 || index >= FCameras.size())
        return;
    TNetworkCameraEditDialog dialog(FCameras[index], NamesExcept(index), this);
    if (dialog.exec() == QDialog::Accepted)
        ReplaceCamera(index, dialog.Camera());
}

void TNetworkCamerasForm::TryButtonClick() {
    TryCamera(CameraList->currentRow());
}

void TNetworkCamerasForm::RemoveButtonClick() {
    RemoveCamera(CameraList->currentRow());
}

void TNetworkCamerasForm::accept() {
    try {
        Save();
    } catch (const EkaError& error) {
        // The list stays open, so nothing the user typed is lost.
        HandleApplicationError(error);
        return;
    }
    QDialog::accept();
}
