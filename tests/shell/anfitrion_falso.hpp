#pragma once
// A window host that records what the controller asks of it, and a controller wired to it on a
// plain main-thread queue: the test thread is the main thread.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "apoyo/carpeta_temporal.hpp"
#include "apoyo/sitio.hpp"
#include "shell/anfitrion.hpp"
#include "shell/cola_principal.hpp"
#include "shell/programa.hpp"

namespace brimharrow::prueba {

class AnfitrionFalso : public Anfitrion {
  public:
    std::vector<nlohmann::json> mensajes; // what reached instalador.mensaje, in order
    std::vector<std::string> scripts;     // every other script evaluated
    std::vector<std::filesystem::path> cargas, revelados;
    std::vector<std::string> urls;
    int mostrado = 0, arrastres = 0, minimizado = 0, salidas = 0, ocultado = 0;
    std::function<void(std::optional<std::filesystem::path>)> selector; // the open chooser
    int selectores = 0;
    std::vector<PedidoCarpeta> pedidosCarpeta; // what each chooser was opened with
    std::function<void(Imagen)> capturaPedida;
    bool foco = true;                                        // what enfocada() answers
    std::vector<std::pair<std::string, std::string>> avisos; // title, text
    int atenciones = 0;
    std::vector<std::optional<std::string>> enCurso; // every ordenEnCurso, in order

    void cargar(const std::filesystem::path& ui) override { cargas.push_back(ui); }
    void mostrar() override { ++mostrado; }
    void evaluar(const std::string& script) override {
        static const std::string prefijo = "window.instalador&&instalador.mensaje(";
        if (script.rfind(prefijo, 0) == 0 && script.back() == ')')
            mensajes.push_back(
                nlohmann::json::parse(script.substr(prefijo.size(), script.size() - prefijo.size() - 1)));
        else
            scripts.push_back(script);
    }
    void capturar(std::function<void(Imagen)> fin) override { capturaPedida = std::move(fin); }
    void elegirCarpeta(const PedidoCarpeta& pedido,
                       std::function<void(std::optional<std::filesystem::path>)> fin) override {
        ++selectores;
        pedidosCarpeta.push_back(pedido);
        selector = std::move(fin);
    }
    void revelar(const std::filesystem::path& ruta, std::function<void(bool)> fin) override {
        revelados.push_back(ruta);
        fin(revelarBien);
    }
    bool abrirUrl(const std::string& url) override {
        urls.push_back(url);
        return navegadorBien;
    }
    bool revelarBien = true;   // what revelar answers
    bool navegadorBien = true; // what abrirUrl answers
    void seguirEnlace(const std::string& url) override { urls.push_back(url); }
    void arrastrar() override { ++arrastres; }
    void minimizar() override { ++minimizado; }
    void ocultar() override { ++ocultado; }
    void salir() override { ++salidas; }
    bool enfocada() const override { return foco; }
    void avisar(const std::string& titulo, const std::string& texto) override {
        avisos.emplace_back(titulo, texto);
    }
    void pedirAtencion() override { ++atenciones; }
    void ordenEnCurso(const std::optional<std::string>& motivo) override { enCurso.push_back(motivo); }

    // The messages of one kind, in order.
    std::vector<nlohmann::json> de(const std::string& t) const {
        std::vector<nlohmann::json> r;
        for (const auto& m : mensajes)
            if (m.value("t", "") == t) r.push_back(m);
        return r;
    }
};

// A controller on a fake host, with its preferences, data and configuration folders in a
// temporary folder of its own, and the release server it is given (none that answers by default).
struct Banco {
    Servidor servidor;
    CarpetaTemporal dir;
    std::shared_ptr<ColaPrincipal> cola = std::make_shared<ColaPrincipal>();
    std::shared_ptr<AnfitrionFalso> host = std::make_shared<AnfitrionFalso>();
    std::vector<std::string> narracion;
    std::shared_ptr<Programa> programa;

    // XDG_DATA_HOME and XDG_CONFIG_HOME point into `dir` for this test.
    explicit Banco(Servidor servidor = sinRed());
    ~Banco();

    Preferencias preferencias() const { return Preferencias(dir / "config" / "preferencias.json"); }

    // Creates the controller and runs montar(). `modificar` adjusts its environment first.
    Programa& crear(std::function<void(Entorno&)> modificar = {});

    // Processes the main queue until the condition holds (at most 60 s).
    bool esperar(const std::function<bool()>& condicion);
    // Until a message satisfying `es` has arrived after the first `desde` messages; returns its index.
    std::optional<std::size_t> esperarMensaje(const std::function<bool(const nlohmann::json&)>& es,
                                              std::size_t desde = 0);
    // Until no order, check or note request is in flight.
    void calmar();
};

// A game folder installed from the current release of `servidor`.
void instalarEn(const std::filesystem::path& carpeta, const Servidor& servidor);

} // namespace brimharrow::prueba
