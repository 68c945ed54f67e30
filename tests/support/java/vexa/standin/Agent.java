package vexa.standin;

import java.io.ByteArrayOutputStream;
import java.io.InputStream;
import java.lang.instrument.Instrumentation;
import java.net.HttpURLConnection;
import java.net.URL;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;

// A stand-in for authlib-injector: hands its argument (the authentication server's
// address) to the game through a system property. With standin.agentFetch=true it also
// asks that address for the server's metadata, as the real agent does at start, and
// leaves what came of it in "stand-in-agent-fetch.txt" beside the game: "ok" when the
// answer was the Yggdrasil metadata, else what went wrong.
public final class Agent {
  private Agent() {}

  public static void premain(String args, Instrumentation inst) throws Exception {
    System.setProperty("vexa.standin.agent", args == null ? "" : args);
    if (Boolean.getBoolean("standin.agentFetch")) {
      Files.write(Paths.get("stand-in-agent-fetch.txt"), fetch(args).getBytes(StandardCharsets.UTF_8));
    }
  }

  private static String fetch(String address) {
    try {
      HttpURLConnection connection = (HttpURLConnection) new URL(address).openConnection();
      connection.setConnectTimeout(10000);
      connection.setReadTimeout(10000);
      int status = connection.getResponseCode();
      ByteArrayOutputStream body = new ByteArrayOutputStream();
      try (InputStream in = connection.getInputStream()) {
        byte[] buffer = new byte[8192];
        for (int n; (n = in.read(buffer)) > 0;) body.write(buffer, 0, n);
      }
      String text = new String(body.toByteArray(), StandardCharsets.UTF_8);
      return status == 200 && text.contains("\"signaturePublickey\"") ? "ok" : "HTTP " + status;
    } catch (Exception e) {
      return e.toString();
    }
  }
}
