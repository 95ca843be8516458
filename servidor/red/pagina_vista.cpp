// SPDX-License-Identifier: MIT
#include "pagina_vista.h"

// Holds the whole page, whose script asks "quien" first and then either opens the "eventos" stream
// or shows the token form. Each message goes through poner, which updates the lamps and the crane
// and adds d.hist to historia, while a 200 ms timer redraws the chart from it so that it moves
// between messages. Outputs and inputs are bit masks with number n in bit n - 1: sal = 5 lights
// lamps 1 and 3. Orders are POSTs, and a 401 or 403 makes the page ask "quien" again before it
// declares the session over.
const char PAGINA_VISTA[] = R"PAGINA(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>The board, live</title>
<style>
body{font-family:sans-serif;background:#eef2f8;margin:12px;color:#111}
h1{font-size:18px;margin:0 0 8px}
#entrar{display:none;max-width:420px;background:#fff;padding:16px;border:1px solid #bbb}
#vista{display:none}
.fila{display:flex;flex-wrap:wrap;gap:12px;align-items:flex-start}
.caja{background:#fff;border:1px solid #bbb;padding:8px}
.lampara{display:inline-block;width:24px;height:24px;border-radius:12px;background:#464646;margin:3px;
 text-align:center;line-height:24px;color:#fff;font-size:11px}
.lampara.on{background:#ff3c28}
.entrada{display:inline-block;width:36px;height:24px;background:#c8c8c8;margin:3px;text-align:center;
 line-height:24px;font-size:11px}
.entrada.on{background:#28be3c;color:#fff}
#docente{display:none;margin-top:8px}
button{font-size:15px;padding:6px 14px;margin-right:8px}
#parar{background:#c00;color:#fff;font-weight:bold}
#estado{font-size:13px;color:#555}
</style></head><body>
<h1>The board, live</h1>
<form id="entrar" method="post" action="entrar">
<p>Type the token the teacher gave you (watch-only, student or teacher).</p>
<input name="ficha" id="ficha" type="password" size="30" autocomplete="off" autofocus>
<button type="submit" id="enviar">Watch</button>
<p id="fallo" style="color:#a00"></p>
</form>
<div id="vista">
<div class="fila">
<div class="caja"><canvas id="grua" width="380" height="296"></canvas></div>
<div class="caja"><b>Outputs</b><div id="salidas"></div><b>Inputs</b><div id="entradas"></div>
<b>Analog</b><div id="analogicas"></div></div>
<div class="caja"><b>Turn</b><div id="turno"></div><b>Queue</b><ol id="cola"></ol>
<div id="docente"><button id="parar">Stop everything</button><button id="terminar">End the turn</button>
<p><label>A turn lasts <input id="segundos" type="number" min="0" max="86400" style="width:6em"> s
(0: no limit)</label> <button id="poner_turno">Set</button> <span id="turno_ahora"></span></p></div>
</div></div>
<div class="caja" style="margin-top:12px"><b>The last 30 s</b><br>
<canvas id="crono" width="700" height="250"></canvas></div>
<p id="estado">connecting…</p>
</div>
<script>
"use strict";
var ultimo=null, historia=[], VENTANA=30000, desfase=null, turnoVisto=null;
function $(id){return document.getElementById(id);}
function hacerLamparas(){
  var s="",e="",a="";
  for(var i=1;i<=8;i++){s+='<span class="lampara" id="s'+i+'">'+i+'</span>';
    e+='<span class="entrada" id="e'+i+'">E'+i+'</span>';}
  for(var c=1;c<=4;c++)a+='<div>'+c+': <meter min="0" max="255" id="m'+c+'"></meter> <span id="a'+c+'">0</span></div>';
  $("salidas").innerHTML=s;$("entradas").innerHTML=e;$("analogicas").innerHTML=a;
}
// The crane as the board panel draws it (panel/dibujo_grua.cpp), same geometry.
function grados(g){return 90.0+(0.5-g)*270.0;}
function limite(c,x,y,activo){c.fillStyle=activo?"rgb(220,30,30)":"rgb(120,160,120)";
  c.fillRect(x-5,y-5,10,10);c.strokeStyle="#000";c.lineWidth=1;c.strokeRect(x-5,y-5,10,10);}
function dibujarGrua(d){
  var c=$("grua").getContext("2d"),W=380,H=296;
  var g=Math.min(1,Math.max(0,d.ejes[0])),cu=Math.min(1,Math.max(0,d.ejes[1])),ra=Math.min(1,Math.max(0,d.ejes[2]));
  function act(n){return (d.ent>>(n-1))&1;}
  c.fillStyle="rgb(236,242,250)";c.fillRect(0,0,W,H);
  var cx=95,cy=140,r=80;
  c.fillStyle="#000";c.font="bold 12px sans-serif";c.fillText("Planta (giro)",10,18);
  c.fillStyle="rgb(200,205,215)";c.beginPath();c.moveTo(cx,cy);
  c.arc(cx,cy,r,-225*Math.PI/180,45*Math.PI/180);c.closePath();c.fill();
  c.strokeStyle="rgb(150,155,165)";c.beginPath();c.arc(cx,cy,r,-225*Math.PI/180,45*Math.PI/180);c.stroke();
  var a0=grados(0)*Math.PI/180,a1=grados(1)*Math.PI/180;
  limite(c,cx+Math.trunc(r*Math.cos(a0)),cy-Math.trunc(r*Math.sin(a0)),act(1));
  limite(c,cx+Math.trunc(r*Math.cos(a1)),cy-Math.trunc(r*Math.sin(a1)),act(2));
  c.fillStyle="#000";c.font="11px sans-serif";
  c.fillText("E1",cx+Math.trunc(r*Math.cos(a0))-24,cy-Math.trunc(r*Math.sin(a0))+16);
  c.fillText("E2",cx+Math.trunc(r*Math.cos(a1))+8,cy-Math.trunc(r*Math.sin(a1))+16);
  var a=grados(g)*Math.PI/180;
  var px=cx+Math.trunc((r-6)*Math.cos(a)),py=cy-Math.trunc((r-6)*Math.sin(a));
  var qx=cx-Math.trunc(22*Math.cos(a)),qy=cy+Math.trunc(22*Math.sin(a));
  c.strokeStyle="#dca01e";c.lineWidth=7;c.beginPath();c.moveTo(qx,qy);c.lineTo(px,py);c.stroke();c.lineWidth=1;
  c.fillStyle="rgb(90,90,90)";c.fillRect(qx-6,qy-6,12,12);
  c.fillStyle="rgb(150,100,10)";c.beginPath();c.arc(cx,cy,8,0,2*Math.PI);c.fill();
  var rc=14+ra*(r-26),kx=cx+Math.trunc(rc*Math.cos(a)),ky=cy-Math.trunc(rc*Math.sin(a));
  c.fillStyle="rgb(40,70,160)";c.fillRect(kx-5,ky-5,11,11);
  // Side view.
  var x0=192,suelo=H-44,pl=58,tx=x0+28,punta=x0+152,cmin=tx+22,cmax=punta-10;
  c.fillStyle="#000";c.font="bold 12px sans-serif";c.fillText("Alzado (cuerda, rail)",x0,18);
  c.fillStyle="rgb(150,130,100)";c.fillRect(x0-5,suelo,186,6);
  c.fillStyle="#dca01e";c.fillRect(tx-5,pl,10,suelo-pl);
  c.strokeStyle="rgb(150,100,10)";c.beginPath();
  for(var yy=pl+10;yy<suelo;yy+=16){c.moveTo(tx-5,yy);c.lineTo(tx+5,yy+16);}c.stroke();
  c.fillStyle="#dca01e";c.fillRect(x0-5,pl-6,punta-x0+5,8);
  c.fillStyle="rgb(90,90,90)";c.fillRect(x0-5,pl+2,18,16);
  var carro=cmin+Math.trunc(ra*(cmax-cmin)),gmin=pl+24,gmax=suelo-14,gancho=gmin+Math.trunc(cu*(gmax-gmin));
  c.strokeStyle="#000";c.beginPath();c.moveTo(carro,pl+8);c.lineTo(carro,gancho);c.stroke();
  c.fillStyle="rgb(40,70,160)";c.fillRect(carro-8,pl+2,17,8);
  c.strokeStyle="rgb(60,60,60)";c.lineWidth=3;c.beginPath();c.arc(carro,gancho+6,6,0,Math.PI);c.stroke();
  c.beginPath();c.moveTo(carro+6,gancho+6);c.lineTo(carro+6,gancho+2);c.stroke();c.lineWidth=1;
  limite(c,cmin-8,pl-12,act(6));limite(c,cmax+8,pl-12,act(5));
  limite(c,x0+172,gmin,act(4));limite(c,x0+172,gmax,act(3));
  c.fillStyle="#000";c.font="11px sans-serif";
  c.fillText("E6",cmin-16,pl-20);c.fillText("E5",cmax,pl-20);c.fillText("E4",x0+150,gmin+4);c.fillText("E3",x0+150,gmax+4);
  c.font="12px monospace";
  c.fillText("giro "+g.toFixed(2)+"   cuerda "+cu.toFixed(2)+"   rail "+ra.toFixed(2),10,H-24);
  c.font="11px sans-serif";c.fillStyle=d.modelo?"rgb(20,110,20)":"rgb(150,40,40)";
  c.fillText(d.modelo?"modelo en marcha: las salidas mueven la grúa":"modelo parado: la grúa no se mueve",10,H-8);
}
function dibujarCrono(){
  var c=$("crono").getContext("2d"),W=700,H=250,x0=60,ancho=W-x0-10,alto=14;
  c.fillStyle="#10141c";c.fillRect(0,0,W,H);
  if(desfase===null)return;
  var ahora=Date.now()-desfase,desde=ahora-VENTANA;
  function x(t){return x0+ancho-(ahora-t)*ancho/VENTANA;}
  c.font="10px sans-serif";
  for(var k=0;k<16;k++){
    var y=4+k*alto;c.fillStyle="#aab";c.fillText((k<8?"S":"E")+(k%8+1),8,y+11);
    c.fillStyle=k<8?"#b4281e":"#28be3c";
    for(var i=0;i<historia.length;i++){
      var h=historia[i],fin=i+1<historia.length?historia[i+1][0]:ahora;
      if(fin<desde)continue;
      var v=k<8?(h[1]>>k)&1:(h[2]>>(k-8))&1;
      if(v){var a=Math.max(x(Math.max(h[0],desde)),x0);c.fillRect(a,y+2,Math.max(1,x(fin)-a),alto-4);}
    }
  }
  c.fillStyle="#aab";
  for(var s=0;s<=30;s+=5)c.fillText("-"+s+" s",x(ahora-s*1000)-12,H-4);
}
function poner(d){
  ultimo=d;
  if(d.hist){for(var i=0;i<d.hist.length;i++)historia.push(d.hist[i]);}
  var d0=Date.now()-d.ahora;if(desfase===null||d0<desfase)desfase=d0;  // the quickest delivery is the truest
  var corte=d.t-VENTANA-2000;
  while(historia.length>1&&historia[1][0]<corte)historia.shift();
  for(var n=1;n<=8;n++){$("s"+n).className="lampara"+(((d.sal>>(n-1))&1)?" on":"");
    $("e"+n).className="entrada"+(((d.ent>>(n-1))&1)?" on":"");}
  for(var c=1;c<=4;c++){$("m"+c).value=d.an[c-1];$("a"+c).textContent=d.an[c-1];}
  $("turno").textContent=d.conductor?d.conductor+(d.quedan>=0?" ("+d.quedan+" s left)":""):"nobody drives";
  var l="";for(var q=0;q<d.cola.length;q++)l+="<li>"+d.cola[q].replace(/[<>&"]/g,"")+"</li>";
  $("cola").innerHTML=l;
  $("docente").style.display=d.docente?"block":"none";
  // The length in force; put in the box when it changes, never over what the teacher types.
  $("turno_ahora").textContent="now: "+(d.turno?d.turno+" s":"no limit");
  if(d.turno!==turnoVisto){turnoVisto=d.turno;if(document.activeElement!==$("segundos"))$("segundos").value=d.turno;}
  $("estado").textContent="live · change "+d.n;
  dibujarGrua(d);
}
var es=null;
// A session that ended (the server started again, or it ran out) is said at once, with
// the form to sign in again; an order refused for it says so too.
function sesionTerminada(){
  if(es){es.close();es=null;}
  $("fallo").textContent="Your session has ended: type your token again.";
  mostrarEntrada();
}
function comprobarSesion(){
  fetch("quien",{credentials:"same-origin"}).then(function(r){if(r.status==401)sesionTerminada();});
}
function enviarOrden(que,cuerpo){
  var o={method:"POST",credentials:"same-origin"};
  if(cuerpo){o.headers={"Content-Type":"application/x-www-form-urlencoded"};o.body=cuerpo;}
  fetch(que,o).then(function(r){if(r.status==401||r.status==403)comprobarSesion();},
    function(){$("estado").textContent="the order did not reach the server; try again";});
}
$("parar").onclick=function(){enviarOrden("parar");};
$("terminar").onclick=function(){enviarOrden("terminar");};
$("poner_turno").onclick=function(){
  enviarOrden("turno","segundos="+encodeURIComponent($("segundos").value));};
function abrir(){
  es=new EventSource("eventos");
  es.onmessage=function(m){poner(JSON.parse(m.data));};
  es.onerror=function(){$("estado").textContent="connection lost; trying again…";comprobarSesion();};
}
function mostrarEntrada(){$("vista").style.display="none";$("entrar").style.display="block";}
hacerLamparas();
if(location.hash=="#mal")$("fallo").textContent="Refused.";
fetch("quien",{credentials:"same-origin"}).then(function(r){
  if(r.status==200){$("vista").style.display="block";abrir();}else mostrarEntrada();});
setInterval(dibujarCrono,200);
</script></body></html>
)PAGINA";
