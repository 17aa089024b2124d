// The window's renderer: Qt Quick's software renderer where OpenGL is only a software
// rasteriser or missing, the GPU where OpenGL runs on one, and Qt's own settings
// whenever QT_QUICK_BACKEND or QSG_RHI_BACKEND is set.
#include "host_window.h"

#include <QTest>

using host::QuickRenderer;
// Registering QuickRenderer with the meta-type system lets it be a QTest data column and a QFETCH
// type; addColumn<QuickRenderer> and QFETCH(QuickRenderer, ...) below rely on it.
Q_DECLARE_METATYPE(host::QuickRenderer)

class TestRendererChoice : public QObject {
    Q_OBJECT

private slots:
    // Each row gives three inputs and the choice rendererFor must make from them: the OpenGL
    // renderer name, the QT_QUICK_BACKEND value and the QSG_RHI_BACKEND value. An empty byte array
    // stands for a setting that is not set.
    void choice_data()
    {
        QTest::addColumn<QByteArray>("glRenderer");
        QTest::addColumn<QByteArray>("quickBackend");
        QTest::addColumn<QByteArray>("rhiBackend");
        QTest::addColumn<QuickRenderer>("expected");
        const QByteArray none;
        // Software rasterisers, as their drivers name themselves.
        QTest::newRow("llvmpipe") << QByteArray("llvmpipe (LLVM 15.0.6, 256 bits)") << none << none
                                  << QuickRenderer::Software;
        // The same driver name in capitals must still count as software, so the name match ignores
        // case.
        QTest::newRow("llvmpipe in capitals") << QByteArray("LLVMPIPE (LLVM 12)") << none << none
                                              << QuickRenderer::Software;
        QTest::newRow("softpipe") << QByteArray("softpipe") << none << none << QuickRenderer::Software;
        QTest::newRow("swrast") << QByteArray("Software Rasterizer") << none << none << QuickRenderer::Software;
        // "swrast" inside a longer name is enough; a row only needs the marker somewhere in the
        // string.
        QTest::newRow("swrast by name") << QByteArray("Mesa swrast") << none << none << QuickRenderer::Software;
        QTest::newRow("SwiftShader") << QByteArray("Google SwiftShader") << none << none << QuickRenderer::Software;
        // Here the marker sits in parentheses after another API's name, and the row still expects
        // Software.
        QTest::newRow("WSL basic driver") << QByteArray("D3D12 (Microsoft Basic Render Driver)") << none << none
                                          << QuickRenderer::Software;
        QTest::newRow("OSMesa") << QByteArray("Mesa OffScreen") << none << none << QuickRenderer::Software;
        // No OpenGL: the context could not be made, or it named nothing.
        QTest::newRow("no OpenGL") << QByteArray() << none << none << QuickRenderer::Software;
        // A name made only of blanks is treated like no name at all.
        QTest::newRow("blank name") << QByteArray("  ") << none << none << QuickRenderer::Software;
        // GPUs.
        QTest::newRow("Intel") << QByteArray("Mesa Intel(R) UHD Graphics 620 (KBL GT2)") << none << none
                               << QuickRenderer::Gpu;
        // This GPU name contains "LLVM 15.0.6" just as the first llvmpipe row does, yet it expects
        // Gpu, so an LLVM version alone does not make a renderer software.
        QTest::newRow("AMD") << QByteArray("AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)")
                             << none << none << QuickRenderer::Gpu;
        QTest::newRow("NVIDIA") << QByteArray("NVIDIA GeForce RTX 3060/PCIe/SSE2") << none << none
                                << QuickRenderer::Gpu;
        // This name also contains "Mesa", yet it expects Gpu, so "Mesa" by itself does not select
        // Software the way "Mesa swrast" did.
        QTest::newRow("virgl") << QByteArray("virgl (Mesa Intel(R) Xe Graphics)") << none << none
                               << QuickRenderer::Gpu;
        // The settings decide, whatever OpenGL is.
        QTest::newRow("QT_QUICK_BACKEND on llvmpipe") << QByteArray("llvmpipe (LLVM 15.0.6, 256 bits)")
                                                      << QByteArray("rhi") << none << QuickRenderer::AsConfigured;
        // Any set value gives AsConfigured, even "software" on a GPU, so the choice hands the
        // decision to Qt rather than reading the value.
        QTest::newRow("QT_QUICK_BACKEND on a GPU") << QByteArray("NVIDIA GeForce RTX 3060/PCIe/SSE2")
                                                   << QByteArray("software") << none << QuickRenderer::AsConfigured;
        // With no OpenGL name at all, a set QT_QUICK_BACKEND still takes precedence over the
        // fallback to Software.
        QTest::newRow("QT_QUICK_BACKEND without OpenGL") << QByteArray() << QByteArray("software") << none
                                                         << QuickRenderer::AsConfigured;
        // QSG_RHI_BACKEND on its own, with QT_QUICK_BACKEND unset, is enough to defer to Qt.
        QTest::newRow("QSG_RHI_BACKEND") << QByteArray("llvmpipe") << none << QByteArray("opengl")
                                         << QuickRenderer::AsConfigured;
    }
    void choice()
    {
        QFETCH(QByteArray, glRenderer);
        QFETCH(QByteArray, quickBackend);
        QFETCH(QByteArray, rhiBackend);
        QFETCH(QuickRenderer, expected);
        // The three names are passed as arguments, so the rows need no environment variables and
        // no OpenGL context.
        QCOMPARE(host::rendererFor(glRenderer, quickBackend, rhiBackend), expected);
    }
};

// No application object is created, so rendererFor is exercised as a plain function.
QTEST_APPLESS_MAIN(TestRendererChoice)
#include "test_renderer_choice.moc"
