# SPDX-License-Identifier: MIT
"""The live view in a real browser: headless Chromium (Debian's chromium, chromium-driver,
python3-selenium) opens the page with the watch-only token and sees an output lamp light
and the crane drawing move while a client drives the board through tls://.

    prueba_vista_navegador.py TABLERO [SCREENSHOT.png]

All on loopback, in folders of its own; bounded (every wait has a limit)."""
import base64
import hashlib
import http.client
import os
import re
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.common.exceptions import StaleElementReferenceException, WebDriverException
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait


def crc8(datos):
    c = 0
    for b in datos:
        c ^= b
        for _ in range(8):
            c = ((c << 1) ^ 7) & 0xFF if c & 0x80 else (c << 1) & 0xFF
    return c


def trama(tipo, datos=b""):
    return bytes([0xA5, tipo, len(datos)]) + datos + bytes([crc8(bytes([tipo, len(datos)]) + datos)])


def spki_sha256(pem_path):
    """The certificate's public key hash, for --ignore-certificate-errors-spki-list."""
    pem = open(pem_path).read()
    der = ssl.PEM_cert_to_DER_cert(pem)
    salida = subprocess.run(["openssl", "x509", "-inform", "DER", "-pubkey", "-noout"], input=der,
                            capture_output=True, check=True).stdout
    clave = subprocess.run(["openssl", "pkey", "-pubin", "-outform", "DER"], input=salida,
                           capture_output=True, check=True).stdout
    return base64.b64encode(hashlib.sha256(clave).digest()).decode()


def conducir(puerto, codigo, salidas):
    """A driver through tls:// with the class code, its outputs set; its socket."""
    contexto = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    contexto.check_hostname = False
    contexto.verify_mode = ssl.CERT_NONE
    s = contexto.wrap_socket(socket.create_connection(("127.0.0.1", puerto), timeout=5), server_hostname="x")
    s.recv(64)  # ANUNCIO
    s.sendall(trama(0x40, codigo.encode()) + trama(0x02, bytes([1, 0, 0, 0])))
    s.recv(64)  # ACEPTADO
    s.sendall(trama(0x10, bytes([2, 7])) + trama(0x10, bytes([0, salidas])))
    return s


def entrar(vista, ficha):
    """POST /entrar with a token, as a page would; the answer's status."""
    contexto = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    contexto.check_hostname = False
    contexto.verify_mode = ssl.CERT_NONE
    c = http.client.HTTPSConnection("127.0.0.1", vista, timeout=5, context=contexto)
    try:
        c.request("POST", "/entrar", body="ficha=" + ficha,
                  headers={"Content-Type": "application/x-www-form-urlencoded"})
        return c.getresponse().status
    finally:
        c.close()


def lentas(vista, n):
    """n TLS connections from 127.0.9.2 that start a request and never finish it
    (slowloris); the sockets (those the server let in or closed, alike)."""
    contexto = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    contexto.check_hostname = False
    contexto.verify_mode = ssl.CERT_NONE
    abiertas = []
    for _ in range(n):
        try:
            c = socket.create_connection(("127.0.0.1", vista), timeout=2, source_address=("127.0.9.2", 0))
            s = contexto.wrap_socket(c, server_hostname="x")
            s.sendall(b"POST /parar HTTP/1.1\r\nHost: x\r\nX-A: a\r\n")
            abiertas.append(s)
        except OSError:
            pass  # refused at once: over the address's bound
    return abiertas


def main():
    tablero = sys.argv[1]
    captura = sys.argv[2] if len(sys.argv) > 2 else ""
    tmp = tempfile.mkdtemp(prefix="prueba-vista-")
    entorno = dict(os.environ, XDG_CONFIG_HOME=tmp + "/config", IO_SIM_FILE=tmp + "/tablero", LC_ALL="C")
    entorno.pop("LANGUAGE", None)
    subprocess.run([tablero, "reset"], env=entorno, check=True)
    subprocess.run([tablero, "set", "model", "on"], env=entorno, check=True)
    servidor = subprocess.Popen([tablero, "servir", "--network", "127.0.0.1:0", "--view", "127.0.0.1:0"],
                                env=entorno, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    navegador = None
    try:
        lineas = ""
        limite = time.time() + 10
        while "serving the board at" not in lineas and time.time() < limite:
            lineas += servidor.stdout.readline()
        puerto = int(re.search(r"tls://127\.0\.0\.1:(\d+)", lineas).group(1))
        vista = int(re.search(r"https://127\.0\.0\.1:(\d+)/", lineas).group(1))
        codigo = re.search(r"class code for this run: (\S+)", lineas).group(1)
        mira = open(tmp + "/config/ruzi/ficha_espectador").read().strip()
        docente = open(tmp + "/config/ruzi/ficha_docente").read().strip()

        opciones = Options()
        for o in ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                  "--disable-component-update", "--disable-sync", "--user-data-dir=" + tmp + "/chromium",
                  "--window-size=1200,900",
                  # The view's self-signed certificate, trusted by its key and nothing else.
                  "--ignore-certificate-errors-spki-list=" + spki_sha256(tmp + "/config/ruzi/servidor.crt")]:
            opciones.add_argument(o)
        if os.geteuid() == 0:
            opciones.add_argument("--no-sandbox")  # Chromium refuses its sandbox as root
        opciones.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
        # Chromium's own files (crash reports...) in the test's folder, not the user's.
        casa = dict(os.environ, HOME=tmp, XDG_CONFIG_HOME=tmp + "/config-chromium", XDG_CACHE_HOME=tmp + "/cache")
        navegador = webdriver.Chrome(service=Service(shutil.which("chromedriver") or "/usr/bin/chromedriver",
                                                     env=casa),
                                     options=opciones)
        navegador.set_page_load_timeout(20)
        # The page is drawn again as it answers: an element found a moment before may be gone.
        # An element the page redraws while it is waited for is looked up again: the driver
        # says so as a stale element or, in newer Chromium, as a node that left the document.
        redibujado = (StaleElementReferenceException, WebDriverException)
        espera = WebDriverWait(navegador, 15, ignored_exceptions=redibujado)

        navegador.get("https://127.0.0.1:%d/" % vista)
        # A wrong token first: refused, the form again.
        espera.until(lambda n: n.find_element(By.ID, "entrar").is_displayed())
        n = navegador.find_element(By.ID, "ficha")
        n.send_keys("not-a-token")
        navegador.find_element(By.ID, "enviar").click()
        espera.until(lambda n: "Refused" in n.find_element(By.ID, "fallo").text)
        assert not navegador.find_element(By.ID, "vista").is_displayed()
        # The watch-only token: the live page.
        n = navegador.find_element(By.ID, "ficha")
        n.send_keys(mira)
        navegador.find_element(By.ID, "enviar").click()
        espera.until(lambda n: n.find_element(By.ID, "estado").text.startswith("live"))
        assert not navegador.find_element(By.ID, "docente").is_displayed(), "a watcher has no stop button"
        assert "on" not in navegador.find_element(By.ID, "s2").get_attribute("class")
        grua_antes = navegador.execute_script("return document.getElementById('grua').toDataURL();")

        # A client drives: line 2 on (the crane turns right), through tls://.
        s = conducir(puerto, codigo, 0x02)

        espera.until(lambda n: "on" in n.find_element(By.ID, "s2").get_attribute("class"))
        time.sleep(1.0)  # the jib turns for a second
        espera.until(lambda n: n.execute_script("return document.getElementById('grua').toDataURL();")
                     != grua_antes)
        turno = navegador.find_element(By.ID, "turno").text
        assert turno.startswith("class"), turno
        if captura:
            navegador.save_screenshot(captura)
        # The driver goes: the lamp goes out (outputs off between turns).
        s.sendall(trama(0x7F, bytes([0])))
        s.close()
        espera.until(lambda n: "on" not in n.find_element(By.ID, "s2").get_attribute("class"))
        print("ok: lamp lit and went out, crane drawing moved, driver shown as", turno)

        # The teacher's page: its controls, and a turn's length set from it ends the turn
        # of a driver that has had the board for longer.
        navegador.delete_all_cookies()
        navegador.get("https://127.0.0.1:%d/" % vista)
        espera.until(lambda n: n.find_element(By.ID, "entrar").is_displayed())
        navegador.find_element(By.ID, "ficha").send_keys(docente)
        navegador.find_element(By.ID, "enviar").click()
        espera.until(lambda n: n.find_element(By.ID, "docente").is_displayed())
        s = conducir(puerto, codigo, 0x01)
        espera.until(lambda n: "on" in n.find_element(By.ID, "s1").get_attribute("class"))
        time.sleep(1.5)
        if captura:
            navegador.save_screenshot(captura.replace(".png", "_docente.png"))
        # The box shows the length in force (300 s by default) until the teacher types.
        espera.until(lambda n: n.find_element(By.ID, "segundos").get_attribute("value") == "300")
        assert "now: 300 s" in navegador.find_element(By.ID, "turno_ahora").text
        navegador.find_element(By.ID, "segundos").clear()
        navegador.find_element(By.ID, "segundos").send_keys("1")
        navegador.find_element(By.ID, "poner_turno").click()
        espera.until(lambda n: "on" not in n.find_element(By.ID, "s1").get_attribute("class"))
        fin = s.recv(64)
        assert fin[:2] == bytes([0xA5, 0x43]) and fin[3] == 0, fin  # FIN_TURNO: its time ran out
        s.close()
        print("ok: the teacher's page set a turn's length, and the driver's turn ended")

        # 300 logins with the class code and 200 slow requests from one address: the
        # teacher's page still stops a driver.
        for i in range(300):
            assert entrar(vista, codigo) == 303, i
        flojas = lentas(vista, 200)
        s = conducir(puerto, codigo, 0x04)
        espera.until(lambda n: "on" in n.find_element(By.ID, "s3").get_attribute("class"))
        navegador.find_element(By.ID, "parar").click()
        espera.until(lambda n: "on" not in n.find_element(By.ID, "s3").get_attribute("class"))
        fin = s.recv(64)
        assert fin[:2] == bytes([0xA5, 0x43]) and fin[3] == 2, fin  # FIN_TURNO: the teacher stopped everything
        s.close()
        for x in flojas:
            x.close()
        print("ok: after 300 logins of the class and 200 slow requests the teacher's Stop stopped the driver")
        # The teacher's own newer logins push the page's session out: it says so at once.
        for i in range(16):
            assert entrar(vista, docente) == 303, i
        WebDriverWait(navegador, 5, ignored_exceptions=redibujado).until(
            lambda n: "session has ended" in n.find_element(By.ID, "fallo").text)
        assert navegador.find_element(By.ID, "entrar").is_displayed()
        print("ok: the page said at once that the teacher's session ended")
        return 0
    finally:
        if navegador:
            navegador.quit()
        servidor.send_signal(signal.SIGTERM)
        try:
            servidor.wait(10)
        except subprocess.TimeoutExpired:
            servidor.kill()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
